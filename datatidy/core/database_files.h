// The file-level work around a compaction that differs between POSIX and
// Windows: holding the database, telling whether someone else uses it,
// reserving the "~CP" name, flushing, and the atomic replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "datatidy/core/compact_jet_database.h"

namespace datatidy {

enum class LockOutcome {
  Locked,   // held against writers; nobody else has it open or locked
  Missing,  // the database file does not exist
  InUse,    // another process has the database or its ".ldb" open or locked
  Failed,   // the system refused for another reason
};

// Holds a database against writers of other processes (shared lock on POSIX,
// a handle that denies write sharing on Windows) for the length of a
// compaction. Readers, the engine among them, may still open it.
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

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// A path in `directory` that nobody uses, named from the prefix "~CP". The
// file does not exist when this returns. Throws std::system_error.
std::string ReserveCopyName(const std::string& directory);

// Puts the content of `path` on disk. Throws std::system_error.
void FlushFile(const std::string& path);

// Makes the present `target` the one backup generation `backup`, then renames
// `replacement` over `target`. Each rename is atomic on the volume and
// followed by a flush of the directory, so a crash at any point leaves
// `target` complete (old or new). `lock` is released just before the rename.
// Reports BackedUp and Replaced. Throws std::system_error.
void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(CompactStep)>& reached);

// Deletes a file if it exists; never fails loudly.
void RemoveFileQuietly(const std::string& path) noexcept;

}  // namespace datatidy
