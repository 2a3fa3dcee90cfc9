#pragma once
// Our serial component: the settings of a serial line, a start that opens and
// prepares the port, a queued write that copies the caller's bytes and may be
// called from any thread, and a stop that drops whatever is still queued.
// Nothing is read from the line; the printer never has anything to say to us.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>

class QThread;

namespace printdesk {

class TCommError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

class TComm {
 public:
  enum class TParity { None, Odd, Even, Mark, Space };

  // Changes take effect at the next StartComm. Touched only by the thread
  // that starts and stops the component.
  struct Settings {
    QString CommName = QStringLiteral("COM2");
    std::uint32_t BaudRate = 9600;
    TParity Parity = TParity::None;
    bool ParityCheck = false;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
  };

  TComm();
  ~TComm();
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  Settings& settings() { return settings_; }

  // Opens CommName (see SerialDeviceForPortName) and applies the settings.
  // Raises TCommError when the port is already open, cannot be opened, or
  // refuses the speed, data bits, parity, stop bits or flow control; the
  // port is then left closed.
  void StartComm();
  // Ends the writer thread, discards queued output and closes the port.
  void StopComm();

  // Copies the bytes and queues them for the writer thread. False when the
  // port is closed or stopping, the count is not positive, the writer has
  // met a device failure since the last start, or the copy cannot be made.
  bool WriteCommData(const char* data, std::int64_t count);

  bool isOpen() const;
  // The system's reason for the last failed start or device write, e.g.
  // "/dev/ttyUSB0: Permission denied — the user is not in the dialout group";
  // empty after a successful start.
  QString lastFailure() const;
  // Bytes queued and not yet taken by the device.
  std::size_t queuedBytes() const;
  // Waits until fewer than `bound` bytes are queued, the port closes or
  // fails, or `stop` is requested. False only in the last case.
  bool waitForQueueBelow(std::size_t bound, std::stop_token stop);

 private:
  void runWriter();
  bool takePiece(std::string& piece);
  void bytesTaken(std::size_t count);
  void writerFailed(const QString& reason);

  Settings settings_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::deque<std::string> queue_;
  std::size_t frontTaken_ = 0;  // bytes of the first payload already handed to the port
  std::size_t queuedBytes_ = 0;
  QString lastFailure_;
  std::unique_ptr<QThread> writer_;
};

}  // namespace printdesk
