// The file-level work around a compaction that differs between POSIX and
// Windows: holding the database, telling whether someone else uses or changes
// it, reserving the "~CP" name, giving the copy the database's permissions,
// flushing, and the atomic replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace datatidy {

enum class LockOutcome {
  Locked,       // held against writers; nobody else has it open or locked
  Missing,      // the database file does not exist
  InUse,        // another process has the database or its ".ldb" open or locked
  NotWritable,  // the user could not write the database (read-only file or volume)
  Failed,       // the system refused for another reason
};

// Who the database is and when it last changed: device and file number,
// size, modification and status-change times. Any write, truncation or
// replacement of the file under its name changes one of them.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds (POSIX) or 100 ns ticks (Windows)
  std::uint64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

// Thrown when the database was written to, replaced or opened by a writer
// while a compaction ran.
class DatabaseChanged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Holds a database against writers of other processes (shared lock on POSIX,
// a handle that denies write sharing on Windows) for the length of a
// compaction. Readers, the engine among them, may still open it. Writers
// that take no lock are caught afterwards: on Linux a lease is broken by
// their open, and everywhere the file's stamp changes.
class DatabaseLock {
 public:
  DatabaseLock() = default;
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  LockOutcome Acquire(const std::string& databasePath);
  // Ends the hold; Windows needs this before the database may be renamed over.
  void Release() noexcept;
  bool held() const { return handle_ != kNone; }

  // Throws DatabaseChanged unless the file under the database's name is the
  // one locked, unchanged since Acquire, and (where the system granted a
  // lease) nobody has opened it for writing meanwhile.
  void ExpectUnchanged() const;
  // After a change of our own (a new hard link changes the status-change
  // time): takes that time as the new reference once everything else is
  // found unchanged. Throws DatabaseChanged.
  void AcceptOwnLink();

  const std::string& path() const { return path_; }
  // Whether Linux granted the lease that reports writers' opens.
  bool leased() const { return leased_; }
  // The open database: a file descriptor (POSIX) or HANDLE (Windows).
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  std::string path_;
  FileStamp stamp_;
  bool leased_ = false;
};

// While alive, files this process creates get no permission that the locked
// database lacks, so the engine's copy is never readable by anyone the
// database keeps out, not even for its first bytes. On POSIX this narrows the
// process's creation mask, which every thread shares: the compaction is the
// only thing that creates files meanwhile. Windows copies inherit the ACL of
// the database's folder, and KeepOwnerAndMode puts the database's on them.
class CopyCreationMode {
 public:
  explicit CopyCreationMode(const DatabaseLock& lock);
  ~CopyCreationMode();
  CopyCreationMode(const CopyCreationMode&) = delete;
  CopyCreationMode& operator=(const CopyCreationMode&) = delete;

 private:
  unsigned previous_ = 0;
  bool set_ = false;
};

// Gives `copy` the locked database's owner, group and permission bits (on
// Windows: its access control list). Throws std::system_error when they
// cannot be kept, as when the user may not hand a file to the database's
// group: the database must not end up with another owner.
void KeepOwnerAndMode(const std::string& copy, const DatabaseLock& lock);

// Gives `file` the owner, group and permission bits of the file at `like`
// (on Windows it keeps the access list its folder gives it). Throws
// std::system_error when they cannot be given.
void TakeOwnerAndMode(const std::string& file, const std::string& like);

// A path in `directory` that nobody uses, named by CopyNameWithTag. The file
// does not exist when this returns. Throws std::system_error.
std::string ReserveCopyName(const std::string& directory);

// Deletes `path` unless some process (of any user) has it open. True when it
// is gone.
bool RemoveIfUnused(const std::string& path) noexcept;

// Puts the content of `path` on disk. Throws std::system_error.
void FlushFile(const std::string& path);

// The two steps of ReplaceWithBackup, reported as each is done.
enum class ReplaceStep {
  BackedUp,  // the previous file is the backup generation
  Replaced,  // the replacement has been renamed over the target
};

// Makes the present `target` the one backup generation `backup`, then renames
// `replacement` over `target`. Each rename is atomic on the volume and
// followed by a flush of the directory, so a crash at any point leaves
// `target` complete (old or new). Right before each step the database is
// checked to be unchanged (DatabaseChanged otherwise). `lock` is released
// just before the rename. Reports BackedUp and Replaced. Throws
// std::system_error or DatabaseChanged.
void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(ReplaceStep)>& reached);

// Deletes a file if it exists; never fails loudly.
void RemoveFileQuietly(const std::string& path) noexcept;

}  // namespace datatidy
