#pragma once
// How fast a serial line carries bytes, so that the writer hands the port no
// more than the wire can send: what the driver holds is then a fraction of a
// line, a stop can discard it, and "sent" is never far ahead of the printer.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace printdesk {

class LinePace {
 public:
  using Duration = std::chrono::nanoseconds;

  // 8 data bits, no parity and 1 stop bit: 10 bits on the wire a byte.
  explicit LinePace(std::uint32_t baudRate);

  // The wire time of `bytes` at this speed.
  Duration timeFor(std::size_t bytes) const;
  // Bytes handed to the port at a time: about 50 ms of the line, at least a
  // few bytes and at most a few KiB.
  std::size_t pieceBytes() const { return pieceBytes_; }
  // The next piece is handed over once the wire has at most this much left
  // of what it holds, so that it never idles and never holds much more than
  // a piece.
  Duration lead() const { return timeFor(pieceBytes_) / 2; }

 private:
  std::uint32_t baudRate_;
  std::size_t pieceBytes_;
};

}  // namespace printdesk
