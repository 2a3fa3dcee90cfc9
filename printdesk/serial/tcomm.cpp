#include "printdesk/serial/tcomm.h"

#include <QSerialPort>
#include <QThread>

#include <future>
#include <limits>

#include "printdesk/serial/port_names.h"

namespace printdesk {

namespace {

// Payloads are handed to the port in batches of about this size; a batch
// keeps the order and never splits a payload between two batches' owners.
constexpr std::size_t kBatchBytes = 64 * 1024;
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

// Opens and prepares the port on the writer thread, which owns it from then
// on. Returns an empty text on success, else why it failed.
QString OpenPort(QSerialPort& port, const TComm::Settings& settings) {
  if (settings.BaudRate == 0 || settings.BaudRate > std::numeric_limits<qint32>::max())
    return QStringLiteral("speed %1 cannot be set").arg(settings.BaudRate);
  port.setPortName(SerialDeviceForPortName(settings.CommName));
  if (!port.open(QIODevice::WriteOnly)) return port.errorString();
  const bool flowOff = !settings.Outx_XonXoffFlow && !settings.Inx_XonXoffFlow;
  const bool applied =
      port.setBaudRate(static_cast<qint32>(settings.BaudRate)) &&
      port.setDataBits(QSerialPort::Data8) && port.setParity(ToQtParity(settings.Parity)) &&
      port.setStopBits(QSerialPort::OneStop) &&
      port.setFlowControl(flowOff ? QSerialPort::NoFlowControl : QSerialPort::SoftwareControl);
  if (!applied) {
    const QString why = port.errorString();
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
    std::string batch;
    bool deviceFailed = false;
    while (!deviceFailed && takeBatch(batch)) {
      port.write(batch.data(), static_cast<qint64>(batch.size()));
      while (port.bytesToWrite() > 0) {
        {
          std::lock_guard guard(mutex_);
          if (stopping_) break;
        }
        if (!port.waitForBytesWritten(kWritePollMs)) {
          if (port.error() != QSerialPort::TimeoutError) {
            deviceFailed = true;
            break;
          }
          port.clearError();
        }
      }
      batchDone(batch.size(), deviceFailed);
    }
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
    throw TCommError(failure.toStdString());
  }
  lock.lock();
  writer_ = std::move(writer);
  open_ = true;
  failed_ = false;
}

bool TComm::takeBatch(std::string& batch) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  if (stopping_) return false;
  batch = std::move(queue_.front());
  queue_.pop_front();
  while (!queue_.empty() && batch.size() + queue_.front().size() <= kBatchBytes) {
    batch += queue_.front();
    queue_.pop_front();
  }
  return true;
}

void TComm::batchDone(std::size_t size, bool deviceFailed) {
  std::lock_guard lock(mutex_);
  if (deviceFailed) {
    // The writer stops without a word; writes are refused until a restart.
    failed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
  } else {
    queuedBytes_ -= std::min(size, queuedBytes_);
  }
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
