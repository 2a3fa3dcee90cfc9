// How the engine's messages write what they name: a name in quotes, bytes
// as hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace jet {

// `name` in double quotes, so that a name with spaces (or none) reads as one.
inline std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// Bytes as lowercase hex, two digits each, nothing between them.
inline std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace jet
