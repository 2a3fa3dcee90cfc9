// The replacement itself, on plain files: it needs no engine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "datatidy/core/database_files.h"
#include "scratch_dir.h"

namespace datatidy_test {
namespace {

using datatidy::DatabaseLock;
using datatidy::LockOutcome;
using datatidy::ReplaceStep;
using datatidy::ReplaceWithBackup;

// Large enough that a copy in place would take many writes.
std::string Content(char fill) { return std::string(4 << 20, fill); }

class ReplaceWithBackupTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    target_ = root_ / "bizmain.mdb";
    copy_ = root_ / "~CP0001.tmp";
    backup_ = root_ / "bizmain.mdb.bak";
    WriteAll(target_, Content('o'));
    WriteAll(copy_, Content('n'));
  }

  // Holds the lock on the target for the whole replacement. A failed ASSERT_EQ leaves only this
  // helper, so the calling test goes on with the files unreplaced.
  void Replace(const std::function<void(ReplaceStep)>& reached = {}) {
    DatabaseLock lock;
    ASSERT_EQ(lock.Acquire(Utf8(target_)), LockOutcome::Locked);
    ReplaceWithBackup(Utf8(target_), Utf8(copy_), Utf8(backup_), lock, reached);
  }

  fs::path target_, copy_, backup_;
};

TEST_F(ReplaceWithBackupTest, NewFileInPlaceOldOneIsTheOnlyBackup) {
  // The older backup must give way to the old target, not survive or block the replacement.
  WriteAll(backup_, "an older generation");
  Replace();
  EXPECT_EQ(ReadAll(target_), Content('n'));
  EXPECT_EQ(ReadAll(backup_), Content('o'));
  EXPECT_TRUE(CopyNamesIn(root_).empty());
}

TEST_F(ReplaceWithBackupTest, MissingReplacementLeavesTargetAlone) {
  fs::remove(copy_);
  EXPECT_THROW(Replace(), std::system_error);
  EXPECT_EQ(ReadAll(target_), Content('o'));
  EXPECT_TRUE(CopyNamesIn(root_).empty());
}


class ReplaceCrashTest : public ReplaceWithBackupTest,
                         public ::testing::WithParamInterface<ReplaceStep> {};

TEST_P(ReplaceCrashTest, TargetIsAlwaysCompleteOldOrNew) {
  // The child process starts the test binary anew, so SetUp writes both files again there before
  // Replace runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ReplaceStep crashAt = GetParam();
  constexpr int kCrashed = 86;
  // _Exit runs no destructors or exit handlers, so the lock and any cleanup are cut off as in a
  // crash. If the step is never reached, Replace returns and the expectation fails.
  EXPECT_EXIT(Replace([crashAt](ReplaceStep step) {
                if (step == crashAt) std::_Exit(kCrashed);
              }),
              ::testing::ExitedWithCode(kCrashed), "");
  // At BackedUp the backup is already complete while the target still holds 'o'; from Replaced on
  // the target holds 'n'.
  EXPECT_EQ(ReadAll(target_), Content(crashAt == ReplaceStep::BackedUp ? 'o' : 'n'));
  EXPECT_EQ(ReadAll(backup_), Content('o'));
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplaceCrashTest,
                         ::testing::Values(ReplaceStep::BackedUp, ReplaceStep::Replaced),
                         [](const auto& info) {
                           // The names must be unique within the suite: a third step added above
                           // would also be called Replaced.
                           return std::string(info.param == ReplaceStep::BackedUp ? "BackedUp" : "Replaced");
                         });

}  // namespace
}  // namespace datatidy_test
