// Helpers shared by the compaction tests: fixture lists, scratch folders, file digests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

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

using test_support::ReadAll;
using test_support::ScratchDir;

}  // namespace jet::testing
