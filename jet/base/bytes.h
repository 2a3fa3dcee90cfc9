// Little-endian reads from on-disk bytes, bounds-checked against the span.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "jet/base/jet_error.h"

namespace jet {

using Bytes = std::span<const std::uint8_t>;

// Throws JetError(Corrupt, "<where>: ...") unless [offset, offset+size) lies in data.
inline void RequireRange(Bytes data, std::size_t offset, std::size_t size, const std::string& where) {
  // Testing the offset first keeps the subtraction from wrapping below zero, and offset + size is
  // never formed, as it could overflow. With 10 bytes, offset 8 and size 4, 4 > 2 throws; size 2
  // just fits.
  if (offset > data.size() || size > data.size() - offset) {
    throw JetError(ErrorKind::Corrupt, where + ": field at offset " + std::to_string(offset) +
                                           " runs past the end (" + std::to_string(data.size()) +
                                           " bytes)");
  }
}

inline std::uint8_t U8(Bytes d, std::size_t off, const std::string& where) {
  RequireRange(d, off, 1, where);
  return d[off];
}
inline std::uint16_t U16(Bytes d, std::size_t off, const std::string& where) {
  RequireRange(d, off, 2, where);
  return static_cast<std::uint16_t>(d[off] | (d[off + 1] << 8));
}
inline std::uint32_t U32(Bytes d, std::size_t off, const std::string& where) {
  RequireRange(d, off, 4, where);
  // Each byte is widened before its shift, since a promoted int would reach its sign bit at 24.
  // Bytes 78 56 34 12 give 0x12345678.
  return d[off] | (std::uint32_t{d[off + 1]} << 8) | (std::uint32_t{d[off + 2]} << 16) |
         (std::uint32_t{d[off + 3]} << 24);
}
inline std::uint64_t U64(Bytes d, std::size_t off, const std::string& where) {
  // Each half is checked by its own U32 call, so an error can name off + 4.
  return U32(d, off, where) | (std::uint64_t{U32(d, off + 4, where)} << 32);
}
inline double F64(Bytes d, std::size_t off, const std::string& where) {
  std::uint64_t bits = U64(d, off, where);
  double v;
  // Copies the bit pattern instead of converting the number; going through U64 keeps the result
  // independent of the host's byte order.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline float F32(Bytes d, std::size_t off, const std::string& where) {
  std::uint32_t bits = U32(d, off, where);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The writers do no range check: the caller must ensure that off + 2, or off + 4 for PutU32, does
// not exceed d.size().
inline void PutU16(std::span<std::uint8_t> d, std::size_t off, std::uint16_t v) {
  d[off] = static_cast<std::uint8_t>(v);
  d[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::span<std::uint8_t> d, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace jet
