// Test helpers: a scratch folder beside the test executable, per test, with
// a copy of a real database in it as the business application lays it out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <ostream>
#include <string>

#include "datatidy/core/compact_jet_database.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_test.h"

namespace datatidy {
inline std::string StepName(CompactStep step) {
  static const char* const names[] = {"Locked",   "Compacted", "Flushed", "Verified",
                                      "BackedUp", "Replaced",  "Done"};
  return names[static_cast<int>(step)];
}
inline void PrintTo(CompactStep step, std::ostream* os) { *os << StepName(step); }
}  // namespace datatidy

namespace datatidy_test {

using datatidy::StepName;

namespace fs = std::filesystem;

inline const char kPasswordDatabase[] = "jet4/mdbreader-password-V2000_with-password.mdb";
inline const char kPassword[] = "password";

using test_support::ReadAll;
using test_support::WriteAll;

inline std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Every name starting with "~CP" in `dir`.
inline std::set<std::string> CopyNamesIn(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = Utf8(entry.path().filename());
    if (name.rfind("~CP", 0) == 0) names.insert(name);
  }
  return names;
}

// A folder of the test's own beside the test executable: the compaction
// must leave no copy in the system's temporary folder, which is watched.
class ScratchDir : public test_support::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    root_ = scratch_->path();
    tempCopiesBefore_ = CopyNamesIn(fs::temp_directory_path());
  }

  // Copies a fixture to `<scratch>/<folder>/bizmain.mdb`, writable by its
  // owner as the business application keeps it (the fixtures are
  // read-only), and returns its path.
  fs::path PlaceDatabase(const std::string& fixture = kPasswordDatabase,
                         const fs::path& folder = "data") {
    const fs::path dir = root_ / folder;
    fs::create_directories(dir);
    const fs::path db = dir / "bizmain.mdb";
    fs::copy_file(fs::path(FIXTURES_DIR) / fixture, db, fs::copy_options::overwrite_existing);
    fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    return db;
  }

  // No compacted copy left in the database's folder or the system's
  // temporary folder.
  void ExpectNoCopyLeft(const fs::path& db) {
    EXPECT_TRUE(CopyNamesIn(db.parent_path()).empty())
        << *CopyNamesIn(db.parent_path()).begin();
    std::set<std::string> now = CopyNamesIn(fs::temp_directory_path());
    for (const std::string& name : tempCopiesBefore_) now.erase(name);
    EXPECT_TRUE(now.empty()) << *now.begin();
  }

  fs::path root_;
  std::set<std::string> tempCopiesBefore_;
};

}  // namespace datatidy_test
