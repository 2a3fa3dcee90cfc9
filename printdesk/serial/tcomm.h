#pragma once
// Our serial component: the settings of a serial line, a start that opens and
// prepares the port, a queued write that copies the caller's bytes and may be
// called from any thread, and a stop that drops whatever is still queued.
// The writer hands the port its bytes no faster than the line carries them
// (see LinePace), so a byte the port has accepted is on the wire within a
// moment. Nothing is read from the line; the printer never has anything to
// say to us.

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
#include <utility>
#include <vector>

class QSerialPort;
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

  enum class Delivery { Accepted, Refused, Withdrawn };
  // Queues the bytes as WriteCommData does and waits until the port has
  // accepted every one of them (Accepted), or they were refused or dropped
  // by a close or a device failure (Refused). A stop request withdraws them
  // at once, on the thread that requests it: what is still queued of them is
  // dropped, and what the port and its driver still hold is discarded, so
  // nothing queued after the stop is lost with them (Withdrawn).
  Delivery WriteCommDataAndWait(const char* data, std::int64_t count, std::stop_token stop);

  bool isOpen() const;
  // The system's reason for the last failed start or device write, e.g.
  // "/dev/ttyUSB0: Permission denied — the user is not in the dialout group";
  // empty after a successful start.
  QString lastFailure() const;
  // Bytes queued and not yet taken by the device.
  std::size_t queuedBytes() const;

 private:
  // One payload, from its queueing until the device has taken all of it or
  // it is dropped.
  struct Entry {
    std::string bytes;
    std::size_t taken = 0;     // put into a piece for the port
    std::size_t accepted = 0;  // taken by the device
    bool dropped = false;
  };
  // What the writer has handed the port at once: the bytes, and the
  // payloads they came from in order.
  struct Piece {
    std::string bytes;
    std::vector<std::pair<std::shared_ptr<Entry>, std::size_t>> parts;
  };

  std::shared_ptr<Entry> enqueue(const char* data, std::int64_t count);
  void withdraw(Entry& entry);
  void runWriter(QSerialPort& port, const QString& device, std::uint32_t baudRate);
  // Under the lock.
  void takePiece(Piece& piece, std::size_t size);
  void bytesTaken(Piece& piece, std::size_t count);
  void dropPiece(Piece& piece);
  void writerFailed(const QString& reason);

  Settings settings_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  bool discard_ = false;  // a withdrawal asks the writer to empty the port's output
  std::deque<std::shared_ptr<Entry>> queue_;
  std::size_t queuedBytes_ = 0;
  QString lastFailure_;
  std::unique_ptr<QThread> writer_;
};

}  // namespace printdesk
