#include "printdesk/serial/tcomm.h"

#include <QSerialPort>
#include <QThread>

#include <future>
#include <limits>

#include "printdesk/core/failure_reason.h"
#include "printdesk/serial/port_names.h"

namespace printdesk {

namespace {

// The writer hands the port pieces of at most this size (small payloads
// joined, large ones cut) and counts bytes as gone as soon as the device has
// taken them, so at 9600 baud those waiting for room see it within about a
// line's time, not once a whole large batch has crawled out.
constexpr std::size_t kPieceBytes = 4 * 1024;
// How long the writer blocks on the device before it looks for a stop.
constexpr int kWritePollMs = 50;

QSerialPort::Parity ToQtParity(TComm::TParity parity) {
  switch (parity) {
    case TComm::TParity::Odd: return QSerialPort::OddParity;
    case TComm::TParity::Even: return QSerialPort::EvenParity;
    case TComm::TParity::Mark: return QSerialPort::MarkParity;
    case TComm::TParity::Space: return QSerialPort::SpaceParity;
    case TComm::TParity::None: break;
  }
  return QSerialPort::NoParity;
}

// "device: the system's message", with the group to join when the device
// refused us.
QString Reason(const QSerialPort& port, const QString& device) {
  QString reason = device + QStringLiteral(": ") + port.errorString();
  if (port.error() == QSerialPort::PermissionError)
    reason += QString::fromStdString(MissingGroupHint(device.toStdString()));
  return reason;
}

// Opens and prepares the port on the writer thread, which owns it from then
// on. Returns an empty text on success, else why it failed.
QString OpenPort(QSerialPort& port, const TComm::Settings& settings) {
  const QString device = SerialDeviceForPortName(settings.CommName);
  if (settings.BaudRate == 0 || settings.BaudRate > std::numeric_limits<qint32>::max())
    return device + QStringLiteral(": speed %1 cannot be set").arg(settings.BaudRate);
  port.setPortName(device);
  if (!port.open(QIODevice::WriteOnly)) return Reason(port, device);
  const bool flowOff = !settings.Outx_XonXoffFlow && !settings.Inx_XonXoffFlow;
  const bool applied =
      port.setBaudRate(static_cast<qint32>(settings.BaudRate)) &&
      port.setDataBits(QSerialPort::Data8) && port.setParity(ToQtParity(settings.Parity)) &&
      port.setStopBits(QSerialPort::OneStop) &&
      port.setFlowControl(flowOff ? QSerialPort::NoFlowControl : QSerialPort::SoftwareControl);
  if (!applied) {
    const QString why = Reason(port, device);
    port.close();
    return why;
  }
  // Modem lines are a courtesy to the printer; pseudo-terminals and some
  // adapters have none, and the line works without them.
  port.setDataTerminalReady(true);
  port.setRequestToSend(true);
  return {};
}

}  // namespace

TComm::TComm() = default;

TComm::~TComm() { StopComm(); }

void TComm::StartComm() {
  std::unique_lock lock(mutex_);
  if (open_ || writer_) throw TCommError("the port is already open");
  const Settings settings = settings_;
  auto opened = std::make_shared<std::promise<QString>>();
  std::future<QString> outcome = opened->get_future();

  std::unique_ptr<QThread> writer(QThread::create([this, settings, opened] {
    QSerialPort port;
    const QString failure = OpenPort(port, settings);
    opened->set_value(failure);
    if (!failure.isEmpty()) return;
    std::string piece;
    QString deviceFailure;
    while (deviceFailure.isEmpty() && takePiece(piece)) {
      port.write(piece.data(), static_cast<qint64>(piece.size()));
      qint64 pending = port.bytesToWrite();
      while (pending > 0) {
        {
          std::lock_guard guard(mutex_);
          if (stopping_) break;
        }
        if (!port.waitForBytesWritten(kWritePollMs)) {
          if (port.error() != QSerialPort::TimeoutError) {
            deviceFailure = Reason(port, SerialDeviceForPortName(settings.CommName));
            break;
          }
          port.clearError();
        }
        const qint64 left = port.bytesToWrite();
        bytesTaken(static_cast<std::size_t>(pending - left));
        pending = left;
      }
    }
    if (!deviceFailure.isEmpty()) writerFailed(deviceFailure);
    // Whatever the device has not taken yet is dropped, not drained: a stop
    // must not wait for a slow or stuck printer.
    port.clear(QSerialPort::Output);
    port.close();
  }));
  writer->start();
  lock.unlock();

  const QString failure = outcome.get();
  if (!failure.isEmpty()) {
    writer->wait();
    lock.lock();
    lastFailure_ = failure;
    throw TCommError(failure.toStdString());
  }
  lock.lock();
  writer_ = std::move(writer);
  open_ = true;
  failed_ = false;
  lastFailure_.clear();
}

bool TComm::takePiece(std::string& piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  if (stopping_) return false;
  piece.clear();
  while (!queue_.empty() && piece.size() < kPieceBytes) {
    const std::string& front = queue_.front();
    const std::size_t take = std::min(kPieceBytes - piece.size(), front.size() - frontTaken_);
    piece.append(front, frontTaken_, take);
    frontTaken_ += take;
    if (frontTaken_ == front.size()) {
      queue_.pop_front();
      frontTaken_ = 0;
    }
  }
  return true;
}

void TComm::bytesTaken(std::size_t count) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  queuedBytes_ -= std::min(count, queuedBytes_);
  changed_.notify_all();
}

void TComm::writerFailed(const QString& reason) {
  std::lock_guard lock(mutex_);
  // The writer stops without a word; writes are refused until a restart.
  failed_ = true;
  lastFailure_ = reason;
  queue_.clear();
  frontTaken_ = 0;
  queuedBytes_ = 0;
  changed_.notify_all();
}

void TComm::StopComm() {
  std::unique_ptr<QThread> writer;
  {
    std::lock_guard lock(mutex_);
    if (!writer_) return;
    stopping_ = true;
    open_ = false;
    writer = std::move(writer_);
    changed_.notify_all();
  }
  writer->wait();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  failed_ = false;
  queue_.clear();
  frontTaken_ = 0;
  queuedBytes_ = 0;
  changed_.notify_all();
}

bool TComm::WriteCommData(const char* data, std::int64_t count) {
  if (data == nullptr || count <= 0) return false;
  std::lock_guard lock(mutex_);
  if (!open_ || stopping_ || failed_) return false;
  try {
    queue_.emplace_back(data, static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    return false;
  }
  queuedBytes_ += static_cast<std::size_t>(count);
  changed_.notify_all();
  return true;
}

bool TComm::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

QString TComm::lastFailure() const {
  std::lock_guard lock(mutex_);
  return lastFailure_;
}

std::size_t TComm::queuedBytes() const {
  std::lock_guard lock(mutex_);
  return queuedBytes_;
}

bool TComm::waitForQueueBelow(std::size_t bound, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [&] {
    return !open_ || failed_ || stopping_ || queuedBytes_ < bound;
  });
}

}  // namespace printdesk
