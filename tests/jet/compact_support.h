// Helpers shared by the compaction tests: fixture lists, scratch folders, file digests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace jet::testing {

namespace fs = std::filesystem;

inline fs::path Jet4Fixtures() { return fs::path(FIXTURES_DIR) / "jet4"; }

// Every Jet 4 fixture file name, sorted, for parameterised tests.
inline std::vector<std::string> Jet4FixtureNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Jet4Fixtures())) {
    if (e.path().extension() == ".mdb") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string FixturePassword(const std::string& name) {
  return name.find("with-password") != std::string::npos ? "password" : "";
}

// gtest parameter names allow only letters, digits and '_'.
inline std::string TestName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A scratch folder removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = fs::temp_directory_path() / ("jet-compact-" + std::to_string(random()));
      if (fs::create_directory(path_)) return;
    }
    throw std::runtime_error("no scratch folder");
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace jet::testing
