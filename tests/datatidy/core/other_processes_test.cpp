// The database among other processes and accounts, with real processes:
// writers that take no lock, a holder of another account, owners and modes
// kept, and "~CP" files of other programs. Linux only; the parts that act as
// other users need root and are skipped without it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "child_process.h"
#include "datatidy/core/compact_jet_database.h"
#include "jet/engine/jet_engine.h"
#include "scratch_dir.h"

namespace datatidy_test {
namespace {

using datatidy::CompactOutcome;
using datatidy::CompactStep;
using datatidy::TryCompactJetDatabase;

const std::string kChange = "changed by another program";

// ---- A writer that takes no lock ------------------------------------------

enum class Writer {
  InPlace,         // opens the database read-write and overwrites bytes
  ReplaceByRename  // saves a new file and renames it over the database
};

// What the writer child reports once the parent may go on.
constexpr char kBrokeLease = 'b';  // its open was held up by our lease
constexpr char kWrote = 'w';       // its change is on disk

struct WriterCase {
  const char* name;
  Writer writer;
  CompactStep at;    // when during the run the writer comes
  bool withoutLease;  // the run cannot have a lease (an ordinary user's, on a file not its own)
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// Starts the writer; returns its pid and, through `report`, what it said
// before the parent goes on.
pid_t StartWriter(Writer writer, const fs::path& db, std::size_t offset, char* report) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    CloseInheritedFiles(ready[1]);
    bool ok = false;
    if (writer == Writer::InPlace) {
      // Non-blocking first: where a lease is held this starts its break and
      // says so at once; then the ordinary open waits for the lease to go.
      int fd = ::open(db.c_str(), O_RDWR | O_NONBLOCK);
      if (fd < 0 && errno == EWOULDBLOCK) {
        (void)!::write(ready[1], &kBrokeLease, 1);
        fd = ::open(db.c_str(), O_RDWR);
        ok = fd >= 0 && ::pwrite(fd, kChange.data(), kChange.size(), static_cast<off_t>(offset)) ==
                            static_cast<ssize_t>(kChange.size());
      } else {
        ok = fd >= 0 && ::pwrite(fd, kChange.data(), kChange.size(), static_cast<off_t>(offset)) ==
                            static_cast<ssize_t>(kChange.size());
        (void)!::write(ready[1], &kWrote, 1);
      }
      if (fd >= 0) ::close(fd);
    } else {
      std::string bytes = ReadAll(db);
      bytes.replace(offset, kChange.size(), kChange);
      const fs::path saved = db.string() + ".saving";
      WriteAll(saved, bytes);
      ok = ::rename(saved.c_str(), db.c_str()) == 0;
      (void)!::write(ready[1], &kWrote, 1);
    }
    ::_exit(ok ? 0 : 1);
  }
  ::close(ready[1]);
  if (::read(ready[0], report, 1) != 1) *report = '?';
  ::close(ready[0]);
  return pid;
}

// Whether this filesystem grants this process a lease on `file`.
bool LeasesWork(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool granted = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  ::close(fd);
  return granted;
}

class UnlockedWriterTest : public ScratchDir, public ::testing::WithParamInterface<WriterCase> {};

// The run fails, the database holds exactly what the writer wrote, and
// neither a copy nor a backup is left.
TEST_P(UnlockedWriterTest, RunFailsAndTheWritersChangeIsKept) {
  const WriterCase& c = GetParam();
  if (c.withoutLease && !IsRoot()) GTEST_SKIP() << "needs root to give the database to another user";
  const fs::path db = PlaceDatabase();
  // Where the filesystem grants no lease, stamps alone catch the writer.
  const bool leased = !c.withoutLease && LeasesWork(db);
  std::string expected = ReadAll(db);
  const std::size_t offset = expected.size() / 2;
  expected.replace(offset, kChange.size(), kChange);
  if (c.withoutLease) {
    ASSERT_EQ(::chown(db.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0666), 0);  // the writer child stays root; only the run loses the lease
  }

  pid_t writer = -1;
  char report = 0;
  const auto observer = [&](CompactStep step, const std::string&) {
    if (step == c.at) writer = StartWriter(c.writer, db, offset, &report);
  };
  // The outcome, or a negative code for a writer that did not do its part
  // as expected: it must have met the lease exactly where the run has one.
  const auto run = [&] {
    if (c.withoutLease && !DropLeaseCapability()) return -2;
    const int outcome = static_cast<int>(TryCompactJetDatabase(Utf8(db), kPassword, observer));
    int status = 0;
    if (writer > 0) ::waitpid(writer, &status, 0);
    if (writer <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (c.writer == Writer::InPlace && report != (leased ? kBrokeLease : kWrote)) return -3;
    return outcome;
  };
  // Without the lease the run is a child that lost the right to lease the
  // file; with it, the run is this process and the writer its child.
  const int outcome = c.withoutLease ? RunInChild(run) : run();

  EXPECT_EQ(outcome, static_cast<int>(CompactOutcome::Changed));
  EXPECT_TRUE(ReadAll(db) == expected) << "the database is not the writer's version";
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  ExpectNoCopyLeft(db);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, UnlockedWriterTest,
    ::testing::Values(
        WriterCase{"InPlaceOnceTheCopyIsWritten", Writer::InPlace, CompactStep::Compacted, false},
        WriterCase{"InPlaceBeforeTheRename", Writer::InPlace, CompactStep::Verified, false},
        WriterCase{"InPlaceWithoutLease", Writer::InPlace, CompactStep::Verified, true},
        WriterCase{"RenamedOverBeforeTheRename", Writer::ReplaceByRename, CompactStep::Verified, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Other accounts -----------------------------------------------------------

class OtherAccountTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (!IsRoot()) GTEST_SKIP() << "needs root to act as other users";
    // The other accounts must reach the database: the build tree may lie in
    // a folder only its owner can enter, the system's temporary folder not.
    scratch_.emplace("datatidy-other-account-");
    root_ = scratch_->path();
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }

  // The database in a folder that belongs to `owner`, as an ordinary
  // user's installation has it.
  fs::path PlaceDatabaseOf(uid_t owner, gid_t group, mode_t mode) {
    const fs::path db = PlaceDatabase();
    EXPECT_EQ(::chown(db.parent_path().c_str(), owner, owner), 0);
    EXPECT_EQ(::chown(db.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(db.c_str(), mode), 0);
    return db;
  }

  // The compaction run by `user`, whose groups are only its own.
  CompactOutcome CompactAs(uid_t user, const fs::path& db) {
    return static_cast<CompactOutcome>(RunInChild([&] {
      if (!BecomeUser(user, user)) return 100;
      return static_cast<int>(TryCompactJetDatabase(Utf8(db), kPassword));
    }));
  }
};

// An ordinary user cannot see another account's open files in /proc; the
// lease sees them all.
TEST_F(OtherAccountTest, DatabaseHeldOpenByAnotherAccountIsInUse) {
  const fs::path db = PlaceDatabaseOf(kNobody, kNobody, 0644);
  const std::string original = ReadAll(db);
  for (const int flags : {O_RDONLY, O_RDWR}) {
    SCOPED_TRACE(flags == O_RDONLY ? "read-only" : "read-write");
    ASSERT_EQ(::chmod(db.c_str(), flags == O_RDONLY ? 0644 : 0666), 0);
    Holder other([&] { return BecomeUser(kOtherUser, kOtherUser) && ::open(db.c_str(), flags) >= 0; });
    ASSERT_TRUE(other.held());
    EXPECT_EQ(CompactAs(kNobody, db), CompactOutcome::InUse);
    EXPECT_EQ(ReadAll(db), original);
    ExpectNoCopyLeft(db);
  }
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
  EXPECT_EQ(CompactAs(kNobody, db), CompactOutcome::Compacted);
}

// Decided as the user meets the file: access(2) for an ordinary user (root,
// whom it lets through, is covered where every test runs).
TEST_F(OtherAccountTest, DatabaseTheUserMayNotWriteIsRefused) {
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    uid_t runAs;
  };
  for (const Case& c : {Case{"0444, run by its owner", kNobody, 0444, kNobody},
                        Case{"0644 of another user", 0, 0644, kNobody}}) {
    SCOPED_TRACE(c.name);
    const fs::path db = PlaceDatabaseOf(c.runAs, c.runAs, 0600);
    ASSERT_EQ(::chown(db.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(db.c_str(), c.mode), 0);
    const std::string original = ReadAll(db);
    EXPECT_EQ(CompactAs(c.runAs, db), CompactOutcome::NotWritable);
    EXPECT_EQ(ReadAll(db), original);
    EXPECT_FALSE(fs::exists(db.string() + ".bak"));
    ExpectNoCopyLeft(db);
  }
}

// ---- Owner, group and mode ------------------------------------------------

constexpr uid_t kSelf = static_cast<uid_t>(-1);  // whoever runs the test

struct OwnerCase {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class KeepsOwnerAndModeTest : public ScratchDir, public ::testing::WithParamInterface<OwnerCase> {};

// The copy is never more open than the database, from its creation on (the
// first look at it is right after the engine has written it, before anything
// changes its mode), and the new database is the old one's in owner, group
// and mode.
TEST_P(KeepsOwnerAndModeTest, CopyAndNewDatabase) {
  OwnerCase c = GetParam();
  if (c.owner == kSelf) {
    c.owner = ::geteuid();
    c.group = ::getegid();
  } else if (!IsRoot()) {
    GTEST_SKIP() << "needs root to give the database to other users";
  }
  const fs::path db = PlaceDatabase();
  ASSERT_EQ(::chown(db.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(::chmod(db.c_str(), c.mode), 0);

  mode_t copyMode = 07777;
  const auto observer = [&](CompactStep step, const std::string& copy) {
    struct stat st {};
    if (step == CompactStep::Compacted && ::stat(copy.c_str(), &st) == 0) copyMode = st.st_mode & 07777;
  };
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, observer), CompactOutcome::Compacted);

  EXPECT_EQ(copyMode & ~c.mode, 0u) << std::oct << "copy " << copyMode << ", database " << c.mode;
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(st.st_uid, c.owner);
  EXPECT_EQ(st.st_gid, c.group);
}

INSTANTIATE_TEST_SUITE_P(Databases, KeepsOwnerAndModeTest,
                         ::testing::Values(OwnerCase{"Own", kSelf, kSelf, 0640},
                                           OwnerCase{"OwnerOnly", kNobody, kNobody, 0600},
                                           OwnerCase{"GroupReads", kNobody, kOtherUser, 0640},
                                           OwnerCase{"GroupWrites", 0, kNobody, 0660},
                                           OwnerCase{"NobodyElse", 0, 0, 0400 | 0200}),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who may not give a file the database's group cannot keep it: the
// run fails rather than hand the database to another group.
TEST_F(OtherAccountTest, GroupThatCannotBeKeptFailsTheRun) {
  const fs::path db = PlaceDatabaseOf(kNobody, 0, 0660);
  const std::string original = ReadAll(db);
  EXPECT_EQ(CompactAs(kNobody, db), CompactOutcome::Failed);
  EXPECT_EQ(ReadAll(db), original);
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_FALSE(fs::exists(db.string() + ".bak"));
  ExpectNoCopyLeft(db);
}

// ---- "~CP" files ------------------------------------------------------------

class LeftoverCopiesTest : public ScratchDir {};

// Only our own copies and passing report files that nobody holds are
// removed; another program's "~CP" files, finished reports, another
// database's files and what another run still holds stay.
TEST_F(LeftoverCopiesTest, OnlyOurUnheldCopiesAreRemoved) {
  const fs::path db = PlaceDatabase();
  const fs::path dir = db.parent_path();
  struct Leftover {
    const char* name;
    bool held;
    bool removed;
  };
  const Leftover leftovers[] = {
      {"~CPdatatidy-a1B2c3.tmp", false, true},  // ours, from a crash
      {"~CPdatatidy-Q9w8E7.tmp", true, false},  // ours, another run still has it
      {"~CP1234.tmp", false, false},            // Windows' temporary name, another program's
      {"~CP0A1B.TMP", false, false},
      {"~CPdatatidy-abc.tmp", false, false},    // not our pattern
      {"~CPdatatidy-a1B2c3.tmp.keep", false, false},
      {"~CPdatatidy-x7Y8z9.tmp.0a1b2c3d.partial", false, true},  // ours, killed mid-write
      {"~CPdatatidy-x7Y8z9.tmp.0a1b2c3d.partial.salvage", false, true},  // ours, killed mid-repair
      {"~CP1234.tmp.0a1b2c3d.partial.salvage", false, false},
      {"~CPdatatidy-x7Y8z9.tmp.0a1b2c3d.salvage", false, false},
      {"~CPdatatidy-x7Y8z9.tmp.0a1b2c3d.partial.salvage.keep", false, false},
      {"~CP1234.tmp.0a1b2c3d.partial", false, false},
      {"~CPdatatidy-x7Y8z9.tmp.0a1b.partial", false, false},
      {"bizmain.mdb.repair-20261201-101500.txt.partial", false, true},  // a report, killed mid-write
      {"bizmain.mdb.repair-20261201-101500-2.txt.partial", false, true},
      {"bizmain.mdb.repair-20261201-101501.txt.partial", true, false},  // another run is writing it
      {"bizmain.mdb.repair-20261201-101500.txt", false, false},         // a finished report
      {"other.mdb.repair-20261201-101500.txt.partial", false, false},   // another database's
      {"bizmain.mdb.repair-2026.txt.partial", false, false},
  };
  for (const Leftover& l : leftovers) WriteAll(dir / l.name, "someone's data");
  Holder other([&] {
    for (const Leftover& l : leftovers) {
      if (l.held && ::open(Utf8(dir / l.name).c_str(), O_RDONLY) < 0) return false;
    }
    return true;
  });
  ASSERT_TRUE(other.held());

  ASSERT_TRUE(datatidy::CompactJetDatabase(Utf8(db), kPassword));
  for (const Leftover& l : leftovers) {
    EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
    if (!l.removed) {
      EXPECT_EQ(ReadAll(dir / l.name), "someone's data") << l.name;
    }
  }
}

}  // namespace
}  // namespace datatidy_test

#endif  // _WIN32
