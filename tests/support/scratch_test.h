// ScratchTest: a test fixture whose every test has a folder of its own,
// named after the test under a parent folder, cleared of what an earlier run
// left there and removed when the test ends. A name per test keeps the
// tests apart when ctest runs them side by side.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_name.h"

namespace test_support {

class ScratchTest : public ::testing::Test {
 protected:
  // By default beside the test executable: some of the code under test must
  // leave nothing in the system's temporary folder, which the tests watch.
  explicit ScratchTest(std::filesystem::path parent = std::filesystem::current_path() / "scratch")
      : parent_(std::move(parent)) {}

  void SetUp() override { scratch_.emplace(parent_, CurrentTestName()); }
  void TearDown() override { scratch_.reset(); }

  // A fixture may put another folder in its place (one other users can
  // reach, say); that one goes when the test ends too.
  std::optional<ScratchDir> scratch_;

 private:
  std::filesystem::path parent_;
};

}  // namespace test_support
