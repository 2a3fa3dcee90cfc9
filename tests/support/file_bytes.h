// Whole files in and out, for tests that compare what a program wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Every byte of the file; empty when it is missing or cannot be read, which
// a comparison with the expected bytes then reports.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same, for tests that take a database apart byte by byte.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string bytes = ReadAll(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Replaces the file's contents with `bytes`, creating it where missing.
inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteAll(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  WriteAll(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace test_support
