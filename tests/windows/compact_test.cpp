// Compaction on Windows: CompactJetDatabase's atomic replacement with its
// backup, a database held by another process, and jetutil.exe compact, all
// on writable copies of the real fixtures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "datatidy/core/compact_jet_database.h"
#include "jet/base/jet_error.h"
#include "jet/check/verify_database.h"
#include "windows_support.h"

namespace windows_test {
namespace {

const char kPasswordDatabase[] = "jet4/mdbreader-password-V2000_with-password.mdb";
const char kPassword[] = "password";

void ExpectSound(const fs::path& db, const std::string& password, const jet::DatabaseReport& original) {
  const jet::DatabaseReport report = jet::VerifyDatabase(Utf8(db), password);
  EXPECT_TRUE(report.findings.empty()) << report.findings.front();
  EXPECT_EQ(report.rowCounts, original.rowCounts);
}

class CompactJetDatabaseTest : public ScratchDir {
 protected:
  // Remembers how far the compaction got, since a failure is only "false".
  bool Compact(const fs::path& db) {
    lastStep_ = -1;
    return datatidy::CompactJetDatabase(Utf8(db), kPassword, [this](datatidy::CompactStep step, const std::string&) {
      lastStep_ = static_cast<int>(step);
    });
  }
  int lastStep_ = -1;  // none: failed before the database was locked
};

TEST_F(CompactJetDatabaseTest, ReplacesTheDatabaseAndKeepsOneBackupGeneration) {
  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const std::string original = ReadAll(db);
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(db), kPassword);

  ASSERT_TRUE(Compact(db)) << "last step reached: " << lastStep_;
  ExpectSound(db, kPassword, before);
  EXPECT_THROW(jet::VerifyDatabase(Utf8(db), "wrongpassword"), jet::JetError);
  EXPECT_TRUE(HasBytes(db.string() + ".bak", original));
  EXPECT_EQ(CopyNamesIn(db.parent_path()), std::vector<std::string>{});

  // The second compaction replaces the backup, which now exists.
  const std::string firstOutput = ReadAll(db);
  ASSERT_TRUE(Compact(db)) << "last step reached: " << lastStep_;
  ExpectSound(db, kPassword, before);
  EXPECT_TRUE(HasBytes(db.string() + ".bak", firstOutput));
  EXPECT_EQ(CopyNamesIn(db.parent_path()), std::vector<std::string>{});
}

TEST_F(CompactJetDatabaseTest, MissingDatabaseOrWrongPasswordWritesNothing) {
  const fs::path dir = root_ / "data";
  fs::create_directories(dir);
  EXPECT_FALSE(datatidy::CompactJetDatabase(Utf8(dir / "bizmain.mdb"), kPassword));
  EXPECT_TRUE(fs::is_empty(dir));

  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const std::string original = ReadAll(db);
  EXPECT_FALSE(datatidy::CompactJetDatabase(Utf8(db), "wrongpassword"));
  EXPECT_TRUE(HasBytes(db, original));
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  EXPECT_EQ(CopyNamesIn(dir), std::vector<std::string>{});
}

// Another program cannot change the database during the run: the held
// handle shares neither writing nor (while it is open) a rename over the
// file, so the run completes and the other program's attempts fail. The
// change stamps compared before the rename stand behind this.
TEST_F(CompactJetDatabaseTest, WritersAreKeptOutDuringTheRun) {
  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const std::string original = ReadAll(db);
  const fs::path saved = root_ / "data" / "saving.tmp";
  WriteAll(saved, "another program's version");

  bool opened = true, moved = true;
  const datatidy::CompactOutcome outcome = datatidy::TryCompactJetDatabase(
      Utf8(db), kPassword, [&](datatidy::CompactStep step, const std::string&) {
        if (step != datatidy::CompactStep::Verified) return;
        HANDLE writer = CreateFileW(db.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        opened = writer != INVALID_HANDLE_VALUE;
        if (opened) CloseHandle(writer);
        moved = MoveFileExW(saved.c_str(), db.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      });
  EXPECT_FALSE(opened);
  EXPECT_FALSE(moved);
  EXPECT_EQ(outcome, datatidy::CompactOutcome::Compacted);
  EXPECT_TRUE(HasBytes(db.string() + ".bak", original));
  EXPECT_EQ(ReadAll(saved), "another program's version");
  EXPECT_EQ(CopyNamesIn(db.parent_path()), std::vector<std::string>{});
}

// As Jet would: a database with the read-only attribute is not compacted.
TEST_F(CompactJetDatabaseTest, ReadOnlyDatabaseIsRefused) {
  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const std::string original = ReadAll(db);
  ASSERT_TRUE(SetFileAttributesW(db.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(datatidy::TryCompactJetDatabase(Utf8(db), kPassword), datatidy::CompactOutcome::NotWritable);
  SetFileAttributesW(db.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(HasBytes(db, original));
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  EXPECT_EQ(CopyNamesIn(db.parent_path()), std::vector<std::string>{});
}

// Only datatidy's own copies that nobody holds are removed: not one another
// process holds, not Windows' "~CPxxxx.TMP" of other programs.
TEST_F(CompactJetDatabaseTest, OnlyOurUnheldCopiesAreRemoved) {
  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const fs::path dir = db.parent_path();
  for (const char* name : {"~CPdatatidy-a1b2c3.tmp", "~CPdatatidy-q9w8e7.tmp", "~CP1A2B.TMP"})
    WriteAll(dir / name, "someone's data");
  {
    HeldByOtherProcess holder(dir / "~CPdatatidy-q9w8e7.tmp");
    ASSERT_TRUE(Compact(db)) << "last step reached: " << lastStep_;
  }
  std::vector<std::string> left = CopyNamesIn(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"~CP1A2B.TMP", "~CPdatatidy-q9w8e7.tmp"}));
}

// The business application has the database open (Jet: the database and its
// ".ldb"), with no sharing, in another process.
class CompactHeldDatabaseTest : public CompactJetDatabaseTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(CompactHeldDatabaseTest, IsReportedInUseAndLeftByteIdentical) {
  const fs::path db = PlaceFixture(kPasswordDatabase, "data/bizmain.mdb");
  const std::string original = ReadAll(db);
  {
    HeldByOtherProcess holder(root_ / "data" / GetParam());
    EXPECT_FALSE(datatidy::CompactJetDatabase(Utf8(db), kPassword));
  }
  EXPECT_TRUE(HasBytes(db, original));
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  EXPECT_EQ(CopyNamesIn(db.parent_path()), std::vector<std::string>{});

  // Once the other process lets go, the same call succeeds.
  EXPECT_TRUE(Compact(db)) << "last step reached: " << lastStep_;
}

INSTANTIATE_TEST_SUITE_P(HeldFile, CompactHeldDatabaseTest, testing::Values("bizmain.mdb", "bizmain.ldb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(8);
                         });

#ifdef JETUTIL_EXE

// Sets a variable of this process, which CreateProcess hands to the child.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name_, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

struct JetutilCase {
  const char* name;
  const char* fixture;
  const char* password;
};
void PrintTo(const JetutilCase& c, std::ostream* os) { *os << c.name; }

class JetutilCompactTest : public ScratchDir, public testing::WithParamInterface<JetutilCase> {
 protected:
  ProcessResult Jetutil(const std::vector<std::wstring>& args) {
    ScopedVariable password(L"JETUTIL_PASSWORD", Utf8ToWide(GetParam().password));
    return RunProgram(HostPath(JETUTIL_EXE), args, root_ / "jetutil.out");
  }
};

TEST_P(JetutilCompactTest, WritesACompactedCopyAndNeverTouchesTheSource) {
  const JetutilCase& c = GetParam();
  const fs::path source = PlaceFixture(c.fixture, "source.mdb");
  const fs::path destination = root_ / "out" / "compacted.mdb";
  fs::create_directories(destination.parent_path());
  const std::string original = ReadAll(source);
  const jet::DatabaseReport before = jet::VerifyDatabase(Utf8(source), c.password);

  const ProcessResult run = Jetutil({L"compact", source.wstring(), destination.wstring()});
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  ExpectSound(destination, c.password, before);
  EXPECT_LE(fs::file_size(destination), original.size());
  EXPECT_TRUE(HasBytes(source, original));

  // An existing destination is refused and kept.
  const std::string compacted = ReadAll(destination);
  const ProcessResult again = Jetutil({L"compact", source.wstring(), destination.wstring()});
  EXPECT_NE(again.exitCode, 0u) << again.output;
  EXPECT_TRUE(HasBytes(destination, compacted));
}

TEST_P(JetutilCompactTest, SourceHeldByAnotherProcessIsRefused) {
  const JetutilCase& c = GetParam();
  const fs::path source = PlaceFixture(c.fixture, "source.mdb");
  const fs::path destination = root_ / "compacted.mdb";
  const std::string original = ReadAll(source);

  {
    HeldByOtherProcess holder(source);
    const ProcessResult run = Jetutil({L"compact", source.wstring(), destination.wstring()});
    EXPECT_NE(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("in use"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(HasBytes(source, original));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, JetutilCompactTest,
    testing::Values(JetutilCase{"Password", kPasswordDatabase, kPassword},
                    JetutilCase{"DeletedRows", "jet4/delTestV2000.mdb", ""},
                    JetutilCase{"OverflowRows", "jet4/overflowTestV2000.mdb", ""},
                    JetutilCase{"LargeWithIndexes", "jet4/testV2000.mdb", ""}),
    [](const testing::TestParamInfo<JetutilCase>& info) { return info.param.name; });

// Refusals after the destination was created (the damaged source: found by
// the checker, then salvage fails on its working copy) must close those
// files before deleting them, or Windows keeps them.
struct RefusalCase {
  const char* name;
  const char* fixture;
  const char* password;
  long damageAt;  // offset of two bytes overwritten in the copy, or -1
  const char* messagePart;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class JetutilRefusalTest : public ScratchDir, public testing::WithParamInterface<RefusalCase> {};

TEST_P(JetutilRefusalTest, FailsWithItsMessageKeepsSourceLeavesNoDestination) {
  const RefusalCase& c = GetParam();
  const fs::path source = PlaceFixture(c.fixture, "source.mdb");
  if (c.damageAt >= 0) {
    std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(c.damageAt);
    file.put(0x10).put(0x00);
  }
  const std::string original = ReadAll(source);
  const fs::path destination = root_ / "compacted.mdb";

  ScopedVariable password(L"JETUTIL_PASSWORD", Utf8ToWide(c.password));
  const ProcessResult run =
      RunProgram(HostPath(JETUTIL_EXE), {L"compact", source.wstring(), destination.wstring()}, root_ / "out.txt");
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_NE(run.output.find(c.messagePart), std::string::npos) << run.output;
  EXPECT_TRUE(HasBytes(source, original));
  EXPECT_FALSE(fs::exists(destination));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, JetutilRefusalTest,
    testing::Values(
        // Page 2, MSysObjects' definition, no longer reads as one: the
        // catalog cannot be found, so there is nothing to repair from.
        RefusalCase{"Damaged", "jet4/delTestV2000.mdb", "", 2 * 4096, "table definition on page 2"},
        RefusalCase{"WrongPassword", kPasswordDatabase, "wrongpassword", -1, "password"},
        RefusalCase{"Jet3", "jet3/mdbreader-V1997-test.mdb", "", -1, "Jet 3"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A repair on Windows: page 1 (the global usage map) is rebuilt from the
// pages, and the repair's work files are closed and gone when it ends.
TEST_F(ScratchDir, JetutilRepairsADamagedCopyAndLeavesNoWorkFiles) {
  const fs::path source = PlaceFixture("jet4/delTestV2000.mdb", "source.mdb");
  {
    std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1 * 4096);
    file.put(0x10).put(0x00);
  }
  const std::string original = ReadAll(source);
  const fs::path destination = root_ / "compacted.mdb";

  ScopedVariable password(L"JETUTIL_PASSWORD", L"");
  const ProcessResult run =
      RunProgram(HostPath(JETUTIL_EXE), {L"compact", source.wstring(), destination.wstring()}, root_ / "out.txt");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(HasBytes(source, original));
  const jet::DatabaseReport report = jet::VerifyDatabase(Utf8(destination), "");
  EXPECT_TRUE(report.findings.empty()) << report.findings.front();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"compacted.mdb", "out.txt", "source.mdb"}));
}

#endif  // JETUTIL_EXE

}  // namespace
}  // namespace windows_test
