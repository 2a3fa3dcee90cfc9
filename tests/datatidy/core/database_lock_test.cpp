// A database someone else uses is never compacted; one we compact is held
// against writers.
#include <gtest/gtest.h>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/core/database_files.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include "child_process.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace datatidy_test {
namespace {

using datatidy::DatabaseLock;
using datatidy::LockOutcome;

class DatabaseLockTest : public ScratchDir {
 protected:
  fs::path LockFileOf(const fs::path& db) { return fs::path(db).replace_extension(".ldb"); }
};

TEST_F(DatabaseLockTest, MissingDatabaseAndStaleLockFile) {
  const fs::path db = root_ / "data" / "bizmain.mdb";
  DatabaseLock lock;
  EXPECT_EQ(lock.Acquire(Utf8(db)), LockOutcome::Missing);

  // Jet leaves its ".ldb" behind after a crash; nobody holding it is no use.
  PlaceDatabase();
  WriteAll(LockFileOf(db), "stale");
  EXPECT_EQ(lock.Acquire(Utf8(db)), LockOutcome::Locked);
}

#ifndef _WIN32

bool SetLock(int fd, int command, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return ::fcntl(fd, command, &range) == 0;
}

enum class Where { OtherProcess, ThisProcess };

struct HoldCase {
  const char* name;
  Where where;
  bool onLockFile;  // the ".ldb" rather than the database
  int openFlags;
  bool (*hold)(int fd);  // what is done with the open descriptor
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

bool JustOpen(int) { return true; }
bool FlockShared(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }
bool FlockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
bool RecordWriteLock(int fd) { return SetLock(fd, F_SETLK, F_WRLCK); }
bool RecordReadLock(int fd) { return SetLock(fd, F_SETLK, F_RDLCK); }
bool DescriptionReadLock(int fd) { return SetLock(fd, F_OFD_SETLK, F_RDLCK); }

class DatabaseInUseTest : public DatabaseLockTest, public ::testing::WithParamInterface<HoldCase> {};

// Another process with the file open is caught through /proc. Locks that
// stay put when this process closes another descriptor of the file (flock,
// open file description locks) are also taken here, where only the lock
// checks can see them.
TEST_P(DatabaseInUseTest, IsReportedAndNeverCompacted) {
  const HoldCase& c = GetParam();
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);
  if (c.onLockFile) WriteAll(LockFileOf(db), "");
  const std::string held = Utf8(c.onLockFile ? LockFileOf(db) : db);
  const auto open = [&] { return ::open(held.c_str(), c.openFlags); };

  const auto check = [&] {
    DatabaseLock lock;
    EXPECT_EQ(lock.Acquire(Utf8(db)), LockOutcome::InUse);
    lock.Release();
    EXPECT_FALSE(datatidy::CompactJetDatabase(Utf8(db), kPassword));
    EXPECT_EQ(ReadAll(db), original);
    ExpectNoCopyLeft(db);
  };
  if (c.where == Where::OtherProcess) {
    Holder holder([&] {
      const int fd = open();
      return fd >= 0 && c.hold(fd);
    });
    ASSERT_TRUE(holder.held());
    check();
  } else {
    const int fd = open();
    ASSERT_TRUE(fd >= 0 && c.hold(fd));
    check();
    ::close(fd);
  }

  // Once the holder is gone, the database is free again.
  if (c.where == Where::OtherProcess) {
    DatabaseLock lock;
    EXPECT_EQ(lock.Acquire(Utf8(db)), LockOutcome::Locked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DatabaseInUseTest,
    ::testing::Values(
        HoldCase{"OpenInOtherProcess", Where::OtherProcess, false, O_RDONLY, JustOpen},
        HoldCase{"LockFileOpenInOtherProcess", Where::OtherProcess, true, O_RDWR, JustOpen},
        HoldCase{"SharedFlockInOtherProcess", Where::OtherProcess, false, O_RDONLY, FlockShared},
        HoldCase{"ExclusiveFlock", Where::ThisProcess, false, O_RDONLY, FlockExclusive},
        HoldCase{"RecordWriteLockInOtherProcess", Where::OtherProcess, false, O_RDWR,
                 RecordWriteLock},
        HoldCase{"OpenFileDescriptionLock", Where::ThisProcess, false, O_RDONLY,
                 DescriptionReadLock}),
    [](const auto& info) { return std::string(info.param.name); });

// While we hold it, writers of other processes are kept out and readers
// (the engine's own lock is a shared one) are not. A writer's open waits for
// the lease to be given up; opened non-blocking, it is refused at once.
TEST_F(DatabaseLockTest, HeldDatabaseRefusesWritersNotReaders) {
  const fs::path db = PlaceDatabase();
  DatabaseLock lock;
  ASSERT_EQ(lock.Acquire(Utf8(db)), LockOutcome::Locked);
  const std::string path = Utf8(db);

  struct Attempt {
    const char* name;
    int flags;
    bool (*lock)(int fd);
    bool expected;
  };
  for (const Attempt& a : {Attempt{"exclusive flock", O_RDONLY, FlockExclusive, false},
                           Attempt{"record write lock", O_RDWR, RecordWriteLock, false},
                           Attempt{"shared flock", O_RDONLY, FlockShared, true},
                           Attempt{"record read lock", O_RDONLY, RecordReadLock, true}}) {
    Holder other([&] {
      const int fd = ::open(path.c_str(), a.flags | O_NONBLOCK);
      return fd >= 0 && a.lock(fd);
    });
    EXPECT_EQ(other.held(), a.expected) << a.name;
  }
}

#else  // _WIN32

// On Windows any other open handle, even one of this process, makes the
// exclusive open fail with a sharing violation.
TEST_F(DatabaseLockTest, DatabaseOrLockFileHeldOpenIsInUse) {
  const fs::path db = PlaceDatabase();
  const std::string original = ReadAll(db);
  WriteAll(LockFileOf(db), "");
  for (const fs::path& held : {db, LockFileOf(db)}) {
    HANDLE handle = ::CreateFileW(held.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DatabaseLock lock;
    EXPECT_EQ(lock.Acquire(Utf8(db)), LockOutcome::InUse) << held.string();
    EXPECT_FALSE(datatidy::CompactJetDatabase(Utf8(db), kPassword));
    ::CloseHandle(handle);
    EXPECT_EQ(ReadAll(db), original);
    ExpectNoCopyLeft(db);
  }
}

TEST_F(DatabaseLockTest, HeldDatabaseRefusesWritersNotReaders) {
  const fs::path db = PlaceDatabase();
  DatabaseLock lock;
  ASSERT_EQ(lock.Acquire(Utf8(db)), LockOutcome::Locked);
  HANDLE writer = ::CreateFileW(db.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  HANDLE reader = ::CreateFileW(db.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
}

#endif

}  // namespace
}  // namespace datatidy_test
