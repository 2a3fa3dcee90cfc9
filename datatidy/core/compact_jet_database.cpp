#include "datatidy/core/compact_jet_database.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "datatidy/core/copy_names.h"
#include "datatidy/core/database_files.h"
#include "jet/connection_string.h"
#include "jet/jet_engine.h"
#include "jet/jet_error.h"
#include "jet/verify_database.h"

namespace datatidy {
namespace {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A crash can leave one of our copies behind; it holds business data, so the
// next compaction of the same directory deletes it, unless a process (another
// run of ours) still has it open. Other programs' "~CP" files are not ours.
void RemoveLeftoverCopies(const fs::path& directory) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    if (IsOurCopyName(Utf8FromPath(entry.path().filename())))
      RemoveIfUnused(Utf8FromPath(entry.path()));
  }
}

// Removes the compacted copy on every way out of the call; after a
// successful rename there is nothing left to remove.
class CopyFileGuard {
 public:
  explicit CopyFileGuard(std::string path) : path_(std::move(path)) {}
  ~CopyFileGuard() { RemoveFileQuietly(path_); }
  CopyFileGuard(const CopyFileGuard&) = delete;
  CopyFileGuard& operator=(const CopyFileGuard&) = delete;

 private:
  std::string path_;
};

class CompactionFailed : public std::runtime_error {
 public:
  CompactionFailed(CompactOutcome outcome, const std::string& what)
      : std::runtime_error(what), outcome_(outcome) {}
  CompactOutcome outcome() const { return outcome_; }

 private:
  CompactOutcome outcome_;
};

void Compact(const std::string& databasePath, const std::string& password,
             const CompactObserver& observer) {
  std::string copyPath;
  const auto reached = [&](CompactStep step) {
    if (observer) observer(step, copyPath);
  };

  if (databasePath.empty()) throw CompactionFailed(CompactOutcome::Missing, "no database given");
  // A link is resolved once, here: everything below works on the file it
  // names and in that file's folder, so the link itself stays a link.
  std::error_code ec;
  fs::path database = fs::canonical(fs::absolute(PathFromUtf8(databasePath)), ec);
  if (ec == std::errc::no_such_file_or_directory)
    throw CompactionFailed(CompactOutcome::Missing, "the database does not exist");
  if (ec) database = fs::absolute(PathFromUtf8(databasePath));
  const std::string target = Utf8FromPath(database);

  DatabaseLock lock;
  switch (lock.Acquire(target)) {
    case LockOutcome::Locked: break;
    case LockOutcome::Missing: throw CompactionFailed(CompactOutcome::Missing, "the database does not exist");
    case LockOutcome::InUse: throw CompactionFailed(CompactOutcome::InUse, "the database is in use");
    case LockOutcome::NotWritable:
      throw CompactionFailed(CompactOutcome::NotWritable, "the database is read-only");
    case LockOutcome::Failed: throw CompactionFailed(CompactOutcome::Failed, "the database cannot be locked");
  }
  reached(CompactStep::Locked);

  RemoveLeftoverCopies(database.parent_path());

  // Also proves the password before anything is written.
  const jet::DatabaseReport source = jet::VerifyDatabase(target, password);

  // The copy lives beside the database so that the replacement is a rename
  // on one volume, never a copy that a crash could leave half-written.
  copyPath = ReserveCopyName(Utf8FromPath(database.parent_path()));
  CopyFileGuard removeCopy(copyPath);

  {
    const CopyCreationMode privateCopy(lock);
    jet::JetEngine engine;
    engine.CompactDatabase(jet::BuildConnectionString(target, password),
                           jet::BuildConnectionString(copyPath, password));
  }
  reached(CompactStep::Compacted);
  // A writer that ignored the lock while the engine read: stop before more
  // work, so that it can go on.
  lock.ExpectUnchanged();
  KeepOwnerAndMode(copyPath, lock);

  FlushFile(copyPath);
  reached(CompactStep::Flushed);

  const jet::DatabaseReport copy = jet::VerifyDatabase(copyPath, password);
  if (!copy.findings.empty())
    throw CompactionFailed(CompactOutcome::Failed, "the compacted copy fails the checker");
  if (copy.rowCounts != source.rowCounts)
    throw CompactionFailed(CompactOutcome::Failed, "the compacted copy lost or gained rows");
  reached(CompactStep::Verified);

  ReplaceWithBackup(target, copyPath, target + ".bak", lock, [&](ReplaceStep step) {
    reached(step == ReplaceStep::BackedUp ? CompactStep::BackedUp : CompactStep::Replaced);
  });
  lock.Release();
  reached(CompactStep::Done);
}

}  // namespace

bool CompactJetDatabase(const std::string& databasePath, const std::string& password) {
  return CompactJetDatabase(databasePath, password, CompactObserver());
}

bool CompactJetDatabase(const std::string& databasePath, const std::string& password,
                        const CompactObserver& observer) {
  return TryCompactJetDatabase(databasePath, password, observer) == CompactOutcome::Compacted;
}

CompactOutcome TryCompactJetDatabase(const std::string& databasePath, const std::string& password,
                                     const CompactObserver& observer) {
  try {
    Compact(databasePath, password, observer);
    return CompactOutcome::Compacted;
  } catch (const CompactionFailed& failure) {
    return failure.outcome();
  } catch (const DatabaseChanged&) {
    return CompactOutcome::Changed;
  } catch (const jet::JetError& error) {
    switch (error.kind()) {
      case jet::ErrorKind::WrongPassword: return CompactOutcome::WrongPassword;
      case jet::ErrorKind::InUse: return CompactOutcome::InUse;
      case jet::ErrorKind::NotFound: return CompactOutcome::Missing;
      default: return CompactOutcome::Failed;
    }
  } catch (...) {
    return CompactOutcome::Failed;
  }
}

}  // namespace datatidy
