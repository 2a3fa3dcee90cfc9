// Byte strings as spaced lowercase hex ("1b 70 00"), so that a failed
// comparison shows which byte differs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  return Hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace test_support
