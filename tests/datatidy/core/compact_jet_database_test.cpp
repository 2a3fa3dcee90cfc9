// CompactJetDatabase on copies of a real password-protected database.
#include "datatidy/core/compact_jet_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "jet/base/jet_error.h"
#include "jet/check/verify_database.h"
#include "scratch_dir.h"

namespace datatidy_test {
namespace {

using datatidy::CompactJetDatabase;
using datatidy::CompactStep;

class CompactJetDatabaseTest : public ScratchDir {};

// A sound database that still opens with the password, and only with it,
// holding every row of the original.
void ExpectSoundCompactedDatabase(const fs::path& db, const jet::DatabaseReport& original) {
  const jet::DatabaseReport report = jet::VerifyDatabase(Utf8(db), kPassword);
  EXPECT_TRUE(report.findings.empty()) << report.findings.front();
  EXPECT_EQ(report.rowCounts, original.rowCounts);
  EXPECT_THROW(jet::VerifyDatabase(Utf8(db), "wrongpassword"), jet::JetError);
}

TEST_F(CompactJetDatabaseTest, ReplacesDatabaseWithVerifiedCopyAndKeepsOneBackup) {
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(db), kPassword);

  ASSERT_TRUE(CompactJetDatabase(Utf8(db), kPassword));
  ExpectSoundCompactedDatabase(db, before);
  EXPECT_EQ(ReadAll(db.string() + ".bak"), original);
  ExpectNoCopyLeft(db);

  // The backup is one generation: the next compaction moves it on.
  const std::string firstCompaction = ReadAll(db);
  ASSERT_TRUE(CompactJetDatabase(Utf8(db), kPassword));
  ExpectSoundCompactedDatabase(db, before);
  EXPECT_EQ(ReadAll(db.string() + ".bak"), firstCompaction);
  ExpectNoCopyLeft(db);
}

TEST_F(CompactJetDatabaseTest, PathWithSeparatorsAndQuotesCannotAlterTheConnection) {
  // Unquoted, this folder would end Data Source early and add a password key.
  const fs::path db = PlaceDatabase(kPasswordDatabase, "x;Jet OLEDB:Database Password=\"a\" 'b'");
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(db), kPassword);

  ASSERT_TRUE(CompactJetDatabase(Utf8(db), kPassword));
  ExpectSoundCompactedDatabase(db, before);
  ExpectNoCopyLeft(db);
}

struct FailureCase {
  const char* name;
  const char* fixture;  // nullptr: no database, or a folder by its name
  const char* password;
  bool folder = false;
  bool readOnly = false;  // no write bit: refused even where root could write it
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CompactJetDatabaseFailureTest : public ScratchDir,
                                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CompactJetDatabaseFailureTest, ReturnsFalseAndLeavesDatabaseAsItWas) {
  const FailureCase& c = GetParam();
  fs::path db = root_ / "data" / "bizmain.mdb";
  std::string original;
  if (c.fixture) {
    db = PlaceDatabase(c.fixture);
    if (c.readOnly) fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    original = ReadAll(db);
  } else {
    fs::create_directories(c.folder ? db : db.parent_path());
  }

  EXPECT_FALSE(CompactJetDatabase(Utf8(db), c.password));

  if (c.fixture) {
    EXPECT_EQ(ReadAll(db), original);
  } else {
    EXPECT_EQ(fs::exists(db), c.folder);
  }
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  ExpectNoCopyLeft(db);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactJetDatabaseFailureTest,
    ::testing::Values(FailureCase{"MissingDatabase", nullptr, kPassword},
                      FailureCase{"FolderByTheDatabaseName", nullptr, kPassword, true},
                      FailureCase{"WrongPassword", kPasswordDatabase, "passwore"},
                      FailureCase{"NoPassword", kPasswordDatabase, ""},
                      FailureCase{"Jet3Database", "jet3/mdbreader-V1997-test.mdb", kPassword},
                      FailureCase{"ReadOnlyDatabase", kPasswordDatabase, kPassword, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A link is followed once: the file it names is compacted in its own folder,
// keeps its backup there, and the link stays the same link.
TEST_F(CompactJetDatabaseTest, LinkedDatabaseIsCompactedWhereItLives) {
  const fs::path real = PlaceDatabase(kPasswordDatabase, "store");
  const std::string original = ReadAll(real);
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(real), kPassword);
  const fs::path link = root_ / "data" / "bizmain.mdb";
  fs::create_directories(link.parent_path());
  fs::create_symlink("../store/bizmain.mdb", link);

  ASSERT_TRUE(CompactJetDatabase(Utf8(link), kPassword));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../store/bizmain.mdb");
  ExpectSoundCompactedDatabase(real, before);
  EXPECT_EQ(ReadAll(real.string() + ".bak"), original);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link.string() + ".bak")));
  ExpectNoCopyLeft(real);
  ExpectNoCopyLeft(link);

  // A link to nothing is a missing database, and stays as it was.
  fs::remove(real);
  EXPECT_EQ(datatidy::TryCompactJetDatabase(Utf8(link), kPassword), datatidy::CompactOutcome::Missing);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(real));
}
#endif

struct BadCopy {
  const char* name;
  void (*spoil)(const std::string& copy);
};
void PrintTo(const BadCopy& c, std::ostream* os) { *os << c.name; }

class BadCopyTest : public ScratchDir, public ::testing::WithParamInterface<BadCopy> {};

// A copy that is damaged, or sound but without the original's rows, never
// replaces the database.
TEST_P(BadCopyTest, FailsVerificationAndIsDiscarded) {
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);

  const auto spoil = [](CompactStep step, const std::string& copy) {
    if (step == CompactStep::Compacted) GetParam().spoil(copy);
  };
  EXPECT_FALSE(CompactJetDatabase(Utf8(db), kPassword, spoil));
  EXPECT_EQ(ReadAll(db), original);
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  ExpectNoCopyLeft(db);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, BadCopyTest,
    ::testing::Values(
        BadCopy{"Truncated",
                [](const std::string& copy) { fs::resize_file(copy, fs::file_size(copy) / 2); }},
        // A sound database without a password, whose tables are not ours.
        BadCopy{"OtherRows",
                [](const std::string& copy) {
                  fs::copy_file(fs::path(FIXTURES_DIR) / "jet4/emptyJet4.mdb", copy,
                                fs::copy_options::overwrite_existing);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

class FailAtStepTest : public ScratchDir, public ::testing::WithParamInterface<CompactStep> {};
class CrashAtStepTest : public ScratchDir, public ::testing::WithParamInterface<CompactStep> {};

// An error at any step before the rename: false, the database untouched and
// the copy gone.
TEST_P(FailAtStepTest, LeavesDatabaseUntouched) {
  const CompactStep failAt = GetParam();
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);

  const auto fail = [failAt](CompactStep step, const std::string&) {
    if (step == failAt) throw std::runtime_error("disk full");
  };
  EXPECT_FALSE(CompactJetDatabase(Utf8(db), kPassword, fail));
  EXPECT_EQ(ReadAll(db), original);
  ExpectNoCopyLeft(db);
}

// The process dies at a step: the database is the complete old file or the
// complete new one, and the next run clears the copy the crash left.
TEST_P(CrashAtStepTest, LeavesOldOrNewDatabaseAndNextRunCleansUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const CompactStep crashAt = GetParam();
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(db), kPassword);

  constexpr int kCrashed = 86;
  const auto crash = [crashAt](CompactStep step, const std::string&) {
    if (step == crashAt) std::_Exit(kCrashed);  // no destructors, no cleanup
  };
  EXPECT_EXIT(CompactJetDatabase(Utf8(db), kPassword, crash), ::testing::ExitedWithCode(kCrashed),
              "");

  if (crashAt < CompactStep::Replaced) {
    EXPECT_EQ(ReadAll(db), original);
  } else {
    ExpectSoundCompactedDatabase(db, before);
  }
  ASSERT_TRUE(CompactJetDatabase(Utf8(db), kPassword));
  ExpectSoundCompactedDatabase(db, before);
  ExpectNoCopyLeft(db);
}

INSTANTIATE_TEST_SUITE_P(BeforeTheRename, FailAtStepTest,
                         ::testing::Values(CompactStep::Locked, CompactStep::Compacted,
                                           CompactStep::Flushed, CompactStep::Verified,
                                           CompactStep::BackedUp),
                         [](const auto& info) { return StepName(info.param); });
INSTANTIATE_TEST_SUITE_P(EachStep, CrashAtStepTest,
                         ::testing::Values(CompactStep::Locked, CompactStep::Compacted,
                                           CompactStep::Flushed, CompactStep::Verified,
                                           CompactStep::BackedUp, CompactStep::Replaced,
                                           CompactStep::Done),
                         [](const auto& info) { return StepName(info.param); });

}  // namespace
}  // namespace datatidy_test
