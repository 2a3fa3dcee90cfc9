// The repair report datatidy leaves beside a database whose compaction had
// to salvage damaged data: what was lost, in words a shop owner reads, and
// the engine's own account of it for whoever looks deeper.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "jet/repair/repair_report.h"

namespace datatidy {

// "<database>.repair-YYYYMMDD-HHMMSS.txt" by local time ("...-HHMMSS-2.txt"
// for the second of a second, and so on): each repair's report is kept
// under a name of its own, so none speaks of another run's files.
std::string RepairReportPath(const std::string& databasePath, std::time_t when, int run = 1);

// Whether `name` (a file name, no folder) is the passing file of a report
// of the database named `databaseName` that a killed run left behind.
bool IsRepairReportLeftover(std::string_view name, std::string_view databaseName);

// How the report and the dialog name a table: by its name, or, when its
// catalog row is gone with the name, by the page of its definition.
std::string TableLabel(const std::string& name);

// Rows the repair lost, business tables' and system tables' apart: the
// dialog and the report give the two their own lines.
struct LostRowCounts {
  std::uint64_t business = 0;
  std::uint64_t system = 0;
};
LostRowCounts CountLostRows(const jet::RepairReport& report);

// The report as UTF-8 text, in Chinese: the time, the database, this
// report's file and what the backup holds; per table (business tables
// first, system tables counted apart) the rows found, kept and lost, a
// table lost whole named as such; every lost business row with the values
// that could be read; then, under their own heading, the checker's
// findings and the engine's line per change.
std::string FormatRepairReport(const jet::RepairReport& report, const std::string& databasePath,
                               const std::string& reportPath, std::time_t when);

// Writes `text` to `path` in one piece: a passing file beside it, flushed,
// then renamed into place. The file gets no permission the database lacks,
// since it quotes the database's data; `beforeRename` may give it more of
// the database's (its owner and group). Throws std::system_error.
void WriteRepairReport(const std::string& path, const std::string& text, const std::string& databasePath,
                       const std::function<void(const std::string& passing)>& beforeRename = {});

}  // namespace datatidy
