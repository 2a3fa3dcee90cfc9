#include "printdesk/core/gbk.h"

#include <windows.h>

namespace printdesk {

std::string EncodeGbk(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int inLength = static_cast<int>(utf8.size());
  // Broken UTF-8 becomes U+FFFD here, which code page 936 then turns into '?'.
  int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
  if (wideLength <= 0) return std::string(utf8.size(), '?');
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, wide.data(), wideLength);
  // A character outside the BMP is two UTF-16 units, which code page 936
  // would turn into two '?'; it is one character, so it becomes one.
  std::wstring::size_type kept = 0;
  for (std::wstring::size_type i = 0; i < wide.size(); ++i) {
    const bool pair = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]);
    wide[kept++] = pair ? L'?' : wide[i];
    if (pair) ++i;
  }
  wide.resize(kept);
  wideLength = static_cast<int>(kept);

  const char defaultChar[] = "?";
  int outLength = WideCharToMultiByte(936, 0, wide.data(), wideLength, nullptr, 0,
                                      defaultChar, nullptr);
  if (outLength <= 0) return std::string(utf8.size(), '?');
  std::string out(static_cast<std::size_t>(outLength), '\0');
  WideCharToMultiByte(936, 0, wide.data(), wideLength, out.data(), outLength,
                      defaultChar, nullptr);
  return out;
}

}  // namespace printdesk
