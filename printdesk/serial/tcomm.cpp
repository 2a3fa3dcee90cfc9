#include "printdesk/serial/tcomm.h"

#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>

#include "printdesk/core/failure_reason.h"
#include "printdesk/serial/line_pace.h"
#include "printdesk/serial/port_names.h"

namespace printdesk {

namespace {

using Clock = std::chrono::steady_clock;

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
    runWriter(port, SerialDeviceForPortName(settings.CommName), settings.BaudRate);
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

void TComm::runWriter(QSerialPort& port, const QString& device, std::uint32_t baudRate) {
  const LinePace pace(baudRate);
  // When the wire will have sent everything handed to the port so far.
  Clock::time_point wireFreeAt = Clock::now();
  Piece piece;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || discard_ || !queue_.empty(); });
      if (stopping_) return;
      if (discard_) {
        discard_ = false;
        lock.unlock();
        port.clear(QSerialPort::Output);
        continue;
      }
      // Not before the wire has nearly sent what it holds; a stop or a
      // withdrawal is served at once.
      const Clock::time_point handAt = wireFreeAt - pace.lead();
      if (changed_.wait_until(lock, handAt, [this] { return stopping_ || discard_; })) continue;
      takePiece(piece, pace.pieceBytes());
      if (piece.bytes.empty()) continue;
    }
    port.write(piece.bytes.data(), static_cast<qint64>(piece.bytes.size()));
    wireFreeAt = std::max(wireFreeAt, Clock::now()) + pace.timeFor(piece.bytes.size());
    qint64 pending = port.bytesToWrite();
    while (pending > 0) {
      {
        std::unique_lock lock(mutex_);
        if (stopping_) return;
        if (discard_) {
          discard_ = false;
          dropPiece(piece);
          lock.unlock();
          port.clear(QSerialPort::Output);
          break;
        }
      }
      if (!port.waitForBytesWritten(kWritePollMs)) {
        if (port.error() != QSerialPort::TimeoutError) {
          writerFailed(Reason(port, device));
          return;
        }
        port.clearError();
      }
      const qint64 left = port.bytesToWrite();
      bytesTaken(piece, static_cast<std::size_t>(pending - left));
      pending = left;
    }
  }
}

void TComm::takePiece(Piece& piece, std::size_t size) {
  piece.bytes.clear();
  piece.parts.clear();
  while (!queue_.empty() && piece.bytes.size() < size) {
    const std::shared_ptr<Entry>& front = queue_.front();
    if (!front->dropped) {
      const std::size_t take = std::min(size - piece.bytes.size(), front->bytes.size() - front->taken);
      piece.bytes.append(front->bytes, front->taken, take);
      piece.parts.emplace_back(front, take);
      front->taken += take;
      if (front->taken < front->bytes.size()) break;
    }
    queue_.pop_front();
  }
}

void TComm::bytesTaken(Piece& piece, std::size_t count) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  queuedBytes_ -= std::min(count, queuedBytes_);
  for (auto& [entry, bytes] : piece.parts) {
    if (count == 0) break;
    const std::size_t now = std::min(count, bytes);
    entry->accepted += now;
    bytes -= now;
    count -= now;
  }
  changed_.notify_all();
}

void TComm::dropPiece(Piece& piece) {
  for (auto& [entry, bytes] : piece.parts) {
    if (bytes == 0) continue;
    queuedBytes_ -= std::min(bytes, queuedBytes_);
    entry->dropped = true;
    bytes = 0;
  }
  changed_.notify_all();
}

void TComm::writerFailed(const QString& reason) {
  std::lock_guard lock(mutex_);
  // The writer stops without a word; writes are refused until a restart.
  failed_ = true;
  lastFailure_ = reason;
  queue_.clear();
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
  discard_ = false;
  queue_.clear();
  queuedBytes_ = 0;
  changed_.notify_all();
}

std::shared_ptr<TComm::Entry> TComm::enqueue(const char* data, std::int64_t count) {
  if (data == nullptr || count <= 0) return nullptr;
  std::lock_guard lock(mutex_);
  if (!open_ || stopping_ || failed_) return nullptr;
  try {
    auto entry = std::make_shared<Entry>();
    entry->bytes.assign(data, static_cast<std::size_t>(count));
    queue_.push_back(entry);
    queuedBytes_ += entry->bytes.size();
    changed_.notify_all();
    return entry;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool TComm::WriteCommData(const char* data, std::int64_t count) { return enqueue(data, count) != nullptr; }

TComm::Delivery TComm::WriteCommDataAndWait(const char* data, std::int64_t count, std::stop_token stop) {
  if (stop.stop_requested()) return Delivery::Withdrawn;
  const std::shared_ptr<Entry> entry = enqueue(data, count);
  if (!entry) return Delivery::Refused;
  // Declared before the lock, so that it is destroyed after it: its
  // destructor waits for a withdrawal running on another thread, which
  // needs the lock.
  const std::stop_callback withdrawOnStop(stop, [this, entry] { withdraw(*entry); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return entry->accepted == entry->bytes.size() || entry->dropped || !open_ || failed_;
  });
  if (entry->accepted == entry->bytes.size()) return Delivery::Accepted;
  return stop.stop_requested() && open_ && !failed_ ? Delivery::Withdrawn : Delivery::Refused;
}

void TComm::withdraw(Entry& entry) {
  std::lock_guard lock(mutex_);
  if (entry.dropped || entry.accepted == entry.bytes.size() || !open_) return;
  // Not yet in a piece: never handed over. In the piece the port holds: the
  // writer drops it with the port's output.
  queuedBytes_ -= std::min(entry.bytes.size() - entry.taken, queuedBytes_);
  entry.dropped = true;
  discard_ = true;
  changed_.notify_all();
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

}  // namespace printdesk
