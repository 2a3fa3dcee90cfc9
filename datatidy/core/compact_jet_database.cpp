#include "datatidy/core/compact_jet_database.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "datatidy/core/database_files.h"
#include "jet/connection_string.h"
#include "jet/jet_engine.h"
#include "jet/jet_error.h"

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

// Copies named by ReserveCopyName: "~CPxxxxxx.tmp" here, "~CPxxxx.TMP" from
// Windows. A crash can leave one behind; it holds business data, so the next
// compaction of the same directory deletes it.
bool IsLeftoverCopyName(const std::string& name) {
  if (name.size() < 8 || name.size() > 13 || name.compare(0, 3, "~CP") != 0) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".tmp";
}

void RemoveLeftoverCopies(const fs::path& directory) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    if (IsLeftoverCopyName(Utf8FromPath(entry.path().filename())))
      RemoveFileQuietly(Utf8FromPath(entry.path()));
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
  using std::runtime_error::runtime_error;
};

void Compact(const std::string& databasePath, const std::string& password,
             const CompactObserver& observer) {
  std::string copyPath;
  const auto reached = [&](CompactStep step) {
    if (observer) observer(step, copyPath);
  };

  if (databasePath.empty()) throw CompactionFailed("no database given");
  const fs::path database = fs::absolute(PathFromUtf8(databasePath));
  const std::string target = Utf8FromPath(database);

  DatabaseLock lock;
  switch (lock.Acquire(target)) {
    case LockOutcome::Locked: break;
    case LockOutcome::Missing: throw CompactionFailed("the database does not exist");
    case LockOutcome::InUse: throw CompactionFailed("the database is in use");
    case LockOutcome::Failed: throw CompactionFailed("the database cannot be locked");
  }
  reached(CompactStep::Locked);

  RemoveLeftoverCopies(database.parent_path());

  // Also proves the password before anything is written.
  const jet::DatabaseReport source = jet::VerifyDatabase(target, password);

  // The copy lives beside the database so that the replacement is a rename
  // on one volume, never a copy that a crash could leave half-written.
  copyPath = ReserveCopyName(Utf8FromPath(database.parent_path()));
  CopyFileGuard removeCopy(copyPath);

  jet::JetEngine engine;
  engine.CompactDatabase(jet::BuildConnectionString(target, password),
                         jet::BuildConnectionString(copyPath, password));
  reached(CompactStep::Compacted);

  FlushFile(copyPath);
  reached(CompactStep::Flushed);

  const jet::DatabaseReport copy = jet::VerifyDatabase(copyPath, password);
  if (!copy.findings.empty()) throw CompactionFailed("the compacted copy fails the checker");
  if (copy.rowCounts != source.rowCounts)
    throw CompactionFailed("the compacted copy lost or gained rows");
  reached(CompactStep::Verified);

  ReplaceWithBackup(target, copyPath, target + ".bak", lock, reached);
  lock.Release();
  reached(CompactStep::Done);
}

}  // namespace

bool CompactJetDatabase(const std::string& databasePath, const std::string& password) {
  return CompactJetDatabase(databasePath, password, CompactObserver());
}

bool CompactJetDatabase(const std::string& databasePath, const std::string& password,
                        const CompactObserver& observer) {
  try {
    Compact(databasePath, password, observer);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace datatidy
