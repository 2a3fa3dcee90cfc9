/*
 * Derives a fixed piece size from the baud rate and converts byte counts to wire time in integer
 * arithmetic.
 */
#include "printdesk/serial/line_pace.h"

#include <algorithm>

namespace printdesk {

namespace {

constexpr std::uint64_t kBitsPerByte = 10;
constexpr std::size_t kPiecesPerSecond = 20;
constexpr std::size_t kSmallestPiece = 8;
constexpr std::size_t kLargestPiece = 4 * 1024;

}  // namespace

// At 9600 baud, 9600 / 10 / 20 gives 48 bytes; rate 0 becomes 1, so timeFor never divides by zero.
LinePace::LinePace(std::uint32_t baudRate)
    : baudRate_(std::max<std::uint32_t>(baudRate, 1)),
      pieceBytes_(std::clamp<std::size_t>(baudRate_ / kBitsPerByte / kPiecesPerSecond, kSmallestPiece,
                                          kLargestPiece)) {}

LinePace::Duration LinePace::timeFor(std::size_t bytes) const {
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes) * kBitsPerByte;
  constexpr std::uint64_t kNanoseconds = 1'000'000'000;
  // Whole seconds and remainder are scaled apart to avoid overflow: 48 bytes at 9600 baud give
  // 50,000,000 ns.
  return Duration(bits / baudRate_ * kNanoseconds + bits % baudRate_ * kNanoseconds / baudRate_);
}

}  // namespace printdesk
