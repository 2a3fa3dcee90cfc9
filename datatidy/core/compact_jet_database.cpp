#include "datatidy/core/compact_jet_database.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "common/utf8_path.h"
#include "datatidy/core/compact_failure.h"
#include "datatidy/core/copy_names.h"
#include "datatidy/core/database_files.h"
#include "datatidy/core/repair_report_file.h"
#include "jet/engine/connection_string.h"
#include "jet/engine/jet_engine.h"
#include "jet/base/jet_error.h"
#include "jet/check/verify_database.h"

namespace datatidy {
namespace {

namespace fs = std::filesystem;

using common::PathFromUtf8;
using common::Utf8FromPath;

// A crash can leave one of our copies, or the passing file of a repair
// report, behind; both hold business data, so the next compaction of the
// same database deletes them, unless a process (another run of ours) still
// has them open. Other programs' "~CP" files are not ours.
void RemoveLeftoverCopies(const fs::path& database) {
  const std::string databaseName = Utf8FromPath(database.filename());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(database.parent_path(), ec)) {
    const std::string name = Utf8FromPath(entry.path().filename());
    if (IsOurCopyName(name) || IsRepairReportLeftover(name, databaseName)) RemoveIfUnused(Utf8FromPath(entry.path()));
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

// A failure this file recognises itself; its text is the operator's reason.
class CompactionFailed : public std::runtime_error {
 public:
  CompactionFailed(CompactOutcome outcome, const std::string& what)
      : std::runtime_error(what), outcome_(outcome) {}
  CompactOutcome outcome() const { return outcome_; }

 private:
  CompactOutcome outcome_;
};

// The copy holds exactly the rows the engine says it kept. Without a repair
// that is every row of the source. After one, a table the engine counted
// holds the rows it kept, and the rows it found are those plus the ones it
// lists as dropped; a table it left out is gone; every other table is as in
// the source.
bool RowsAccountedFor(const jet::DatabaseReport& source, const jet::DatabaseReport& copy,
                      const jet::RepairReport& repair) {
  if (!repair.repaired()) return copy.rowCounts == source.rowCounts;
  std::map<std::string, std::uint64_t> dropped;
  std::set<std::string> leftOut;
  for (const jet::RepairChange& change : repair.changes) {
    dropped[change.table] += change.RowsLost();
    if (change.kind == jet::RepairChange::Kind::LostTable) leftOut.insert(change.table);
  }
  const auto rowsIn = [](const jet::DatabaseReport& report, const std::string& table) -> std::optional<std::uint64_t> {
    const auto found = report.rowCounts.find(table);
    if (found == report.rowCounts.end()) return std::nullopt;
    return found->second;
  };
  for (const auto& [table, counts] : repair.tables) {
    if (counts.rowsKept > counts.rowsFound || counts.rowsFound - counts.rowsKept != dropped[table]) return false;
    if (rowsIn(copy, table).value_or(0) != counts.rowsKept) return false;
  }
  for (const std::string& table : leftOut) {
    if (rowsIn(copy, table)) return false;
  }
  for (const auto& [table, rows] : copy.rowCounts) {
    if (!repair.tables.count(table) && rowsIn(source, table) != rows) return false;
  }
  for (const auto& [table, rows] : source.rowCounts) {
    if (!repair.tables.count(table) && !leftOut.count(table) && !rowsIn(copy, table)) return false;
  }
  return true;
}

// Leaves the report beside the database; a report that cannot be written
// does not undo a good compaction, the operator is told it is missing.
// It gets the database's owner and group, so that the owner can read it
// however the run was started (as root, say).
void LeaveRepairReport(const std::string& target, const jet::RepairReport& report, RepairSummary* summary) {
  RepairSummary result;
  result.repaired = true;
  result.lossy = report.lossy();
  const LostRowCounts lost = CountLostRows(report);
  result.lostRows = lost.business;
  result.lostSystemRows = lost.system;
  for (const jet::RepairChange& change : report.changes) {
    result.valuesCleared = result.valuesCleared || change.kind == jet::RepairChange::Kind::NulledValue;
    const auto counts = report.tables.find(change.table);
    const bool system = counts != report.tables.end() && counts->second.system;
    if (change.kind != jet::RepairChange::Kind::LostTable || system) continue;
    const std::string label = TableLabel(change.table);
    if (std::find(result.lostTables.begin(), result.lostTables.end(), label) == result.lostTables.end()) {
      result.lostTables.push_back(label);
    }
  }
  result.backupPath = target + ".bak";
  const std::time_t now = std::time(nullptr);
  std::string path = RepairReportPath(target, now);
  for (int run = 2; fs::exists(PathFromUtf8(path)) && run < 100; ++run) path = RepairReportPath(target, now, run);
  try {
    WriteRepairReport(path, FormatRepairReport(report, target, path, now), target,
                      [&target](const std::string& passing) { TakeOwnerAndMode(passing, target); });
    result.reportPath = path;
  } catch (...) {
  }
  if (summary) *summary = result;
}

void Compact(const std::string& databasePath, const std::string& password,
             const CompactObserver& observer, RepairSummary* summary) {
  std::string copyPath;
  const auto reached = [&](CompactStep step) {
    if (observer) observer(step, copyPath);
  };

  if (databasePath.empty()) throw CompactionFailed(CompactOutcome::Missing, "没有指定数据库文件。");
  // A link is resolved once, here: everything below works on the file it
  // names and in that file's folder, so the link itself stays a link.
  std::error_code ec;
  fs::path database = fs::canonical(fs::absolute(PathFromUtf8(databasePath)), ec);
  if (ec == std::errc::no_such_file_or_directory)
    throw CompactionFailed(CompactOutcome::Missing, "找不到数据库文件: " + databasePath);
  if (ec) database = fs::absolute(PathFromUtf8(databasePath));
  const std::string target = Utf8FromPath(database);

  DatabaseLock lock;
  switch (lock.Acquire(target)) {
    case LockOutcome::Locked: break;
    case LockOutcome::Missing: throw CompactionFailed(CompactOutcome::Missing, "找不到数据库文件: " + target);
    case LockOutcome::InUse:
      throw CompactionFailed(CompactOutcome::InUse, "数据库正被其他程序打开或锁定(包括其 .ldb 锁定文件)。");
    case LockOutcome::NotWritable:
      throw CompactionFailed(CompactOutcome::NotWritable, "没有修改数据库文件的权限(文件只读)。");
    case LockOutcome::Failed: throw CompactionFailed(CompactOutcome::Failed, "无法锁定数据库文件。");
  }
  reached(CompactStep::Locked);

  RemoveLeftoverCopies(database);

  // Also proves the password before anything is written.
  const jet::DatabaseReport source = jet::VerifyDatabase(target, password);

  // The copy lives beside the database so that the replacement is a rename
  // on one volume, never a copy that a crash could leave half-written.
  copyPath = ReserveCopyName(Utf8FromPath(database.parent_path()));
  CopyFileGuard removeCopy(copyPath);

  jet::RepairReport repair;
  {
    const CopyCreationMode privateCopy(lock);
    jet::JetEngine engine;
    repair = engine.CompactDatabase(jet::BuildConnectionString(target, password),
                           jet::BuildConnectionString(copyPath, password));
  }
  reached(CompactStep::Compacted);
  // A writer that ignored the lock while the engine read: stop before more
  // work, so that it can go on.
  lock.ExpectUnchanged();
  try {
    KeepOwnerAndMode(copyPath, lock);
  } catch (const std::system_error& error) {
    throw CompactionFailed(CompactOutcome::Failed,
                           "优化后的数据库无法保留原来的所有者、组或权限(当前用户可能不属于数据库文件的组)，"
                           "数据库保持原样。\n(" + std::string(error.what()) + ")");
  }

  FlushFile(copyPath);
  reached(CompactStep::Flushed);

  const jet::DatabaseReport copy = jet::VerifyDatabase(copyPath, password);
  if (!copy.findings.empty())
    throw CompactionFailed(CompactOutcome::Failed, "优化后的数据库副本未通过检查，数据库保持原样。");
  if (!RowsAccountedFor(source, copy, repair))
    throw CompactionFailed(CompactOutcome::Failed, "优化后的数据库副本行数与原数据库不符，数据库保持原样。");
  reached(CompactStep::Verified);

  ReplaceWithBackup(target, copyPath, target + ".bak", lock, [&](ReplaceStep step) {
    reached(step == ReplaceStep::BackedUp ? CompactStep::BackedUp : CompactStep::Replaced);
  });
  lock.Release();
  if (repair.repaired()) LeaveRepairReport(target, repair, summary);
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
                                     const CompactObserver& observer, RepairSummary* repair,
                                     std::string* failureReason) {
  CompactOutcome outcome = CompactOutcome::Failed;
  std::string reason;
  try {
    Compact(databasePath, password, observer, repair);
    return CompactOutcome::Compacted;
  } catch (const CompactionFailed& failure) {
    outcome = failure.outcome();
    reason = failure.what();
  } catch (const DatabaseChanged&) {
    outcome = CompactOutcome::Changed;
    reason = DescribeCompactFailure(std::current_exception());
  } catch (const jet::JetError& error) {
    switch (error.kind()) {
      case jet::ErrorKind::WrongPassword: outcome = CompactOutcome::WrongPassword; break;
      case jet::ErrorKind::InUse: outcome = CompactOutcome::InUse; break;
      case jet::ErrorKind::NotFound: outcome = CompactOutcome::Missing; break;
      default: outcome = CompactOutcome::Failed; break;
    }
    reason = DescribeCompactFailure(std::current_exception());
  } catch (...) {
    reason = DescribeCompactFailure(std::current_exception());
  }
  // Noted where a compaction ran and failed; a database that is missing,
  // held by another program or read-only gets no file beside it, and a
  // wrong password is asked for again.
  if (outcome == CompactOutcome::Failed || outcome == CompactOutcome::Changed)
    NoteFailureInReport(databasePath, reason, std::time(nullptr));
  if (failureReason) *failureReason = reason;
  return outcome;
}

}  // namespace datatidy
