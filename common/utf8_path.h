// std::filesystem paths from and to the UTF-8 strings the project passes
// file names in. A path built from a narrow string would be read in the
// system's ANSI code page on Windows, which cannot hold every name.
#pragma once

#include <filesystem>
#include <string>

namespace common {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace common
