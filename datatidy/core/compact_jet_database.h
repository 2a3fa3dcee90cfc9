// CompactJetDatabase: compacts a password-protected Jet 4 database in place,
// so that the file on disk is always either the old or the new database.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datatidy {

// The points a compaction passes, in order. A caller may watch them to show
// progress; tests stop or fail the process at each to prove the database
// survives whatever happens there.
enum class CompactStep {
  Locked,       // the database is held against writers and nobody else uses it
  Compacted,    // the engine has written the compacted copy ("~CP" file)
  Flushed,      // the copy is on disk
  Verified,     // the copy passed the checker with the source's row counts
  BackedUp,     // the previous database is the backup generation
  Replaced,     // the copy has been renamed over the database
  Done,         // the directory entry is on disk and the lock is released
};
inline constexpr int kCompactStepCount = 7;

// Called on the compacting thread with the step just reached and the path
// of the compacted copy. Anything it throws makes the compaction fail.
using CompactObserver = std::function<void(CompactStep step, const std::string& copyPath)>;

// How a compaction ended. Only the dialog's choice of what to ask next
// depends on it; the operator sees one failure message for all failures.
enum class CompactOutcome {
  Compacted,
  Missing,        // no database file (or a link to nothing)
  InUse,          // another process has it, or its ".ldb", open or locked
  NotWritable,    // the user may not write the database
  WrongPassword,  // the password did not open it
  Changed,        // someone wrote to or replaced it while the compaction ran
  Failed,         // anything else: a bad copy, an I/O error, an owner not kept
};

// True when the database was compacted, verified and atomically written over
// the original, whose previous content is kept as "<database>.bak". False for
// every failure (missing file, wrong password, database in use, a copy that
// fails verification, an I/O error); the database is then left as it was.
// A symbolic link is resolved once: the file it names is compacted in its own
// folder and the link stays as it was. Raises nothing.
bool CompactJetDatabase(const std::string& databasePath, const std::string& password);
bool CompactJetDatabase(const std::string& databasePath, const std::string& password,
                        const CompactObserver& observer);

// What a compaction that found the database damaged did about it. The
// engine salvages what it can read; the verification then accounts for
// every row left out, and the report of it is written beside the database.
struct RepairSummary {
  bool repaired = false;       // the database was damaged and has been repaired
  bool lossy = false;          // rows, values or tables could not be kept
  std::uint64_t lostRows = 0;        // business rows (user tables) lost
  std::uint64_t lostSystemRows = 0;  // rows of the system tables (forms, queries, rights) lost
  bool valuesCleared = false;        // memo or picture values that could not be read, now empty
  std::vector<std::string> lostTables;  // business tables lost whole, as the report names them
  std::string reportPath;      // empty when the report could not be written
  std::string backupPath;      // the original database, as it was before the repair
};

// The same, telling why it failed and, when given `repair`, what was
// repaired (filled only when the outcome is Compacted). A failure's cause,
// in the operator's words (see DescribeCompactFailure), goes into
// `failureReason` when given, and into the report beside the database.
CompactOutcome TryCompactJetDatabase(const std::string& databasePath, const std::string& password,
                                     const CompactObserver& observer = {}, RepairSummary* repair = nullptr,
                                     std::string* failureReason = nullptr);

}  // namespace datatidy
