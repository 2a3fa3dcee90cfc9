// Byte strings as spaced hex, so a failed comparison shows which byte differs.
#pragma once

#include <string>

namespace printdesk::testing_support {

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace printdesk::testing_support
