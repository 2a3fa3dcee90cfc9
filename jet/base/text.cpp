/*
 * Both functions share one UTF-16 pass, whose result DecodeText then converts to UTF-8.
 */
#include "jet/base/text.h"

#include "common/utf.h"

namespace jet {

std::string DecodeText(Bytes data) {
  std::u16string text;
  DecodeTextUtf16(data, text);
  return common::Utf16ToUtf8(text);
}

void DecodeTextUtf16(Bytes data, std::u16string& text) {
  text.clear();
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    bool compressed = true;
    std::size_t i = 2;
    while (i < data.size()) {
      // Tested only where a character starts: FF FE 41 00 42 04 00 43 gives U+0041, U+0442,
      // U+0043.
      if (data[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        text.push_back(data[i]);
        ++i;
      } else if (i + 1 < data.size()) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        i += 2;
      } else {
        // A lone last byte in a two-byte run is dropped.
        break;
      }
    }
  } else {
    text.reserve(data.size() / 2);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  }
}

}  // namespace jet
