// The repair report datatidy leaves beside a database whose compaction had
// to salvage damaged data: what was found, and every row and value lost.
#pragma once

#include <ctime>
#include <string>

#include "jet/repair_report.h"

namespace datatidy {

// "<database>.repair.txt".
std::string RepairReportPath(const std::string& databasePath);

// The report as UTF-8 text: the time, the database, the checker's findings,
// the rows found and kept per table, and one line per change (a dropped row
// with the values that could still be read).
std::string FormatRepairReport(const jet::RepairReport& report, const std::string& databasePath,
                               std::time_t when);

// Writes `text` to `path` in one piece: a passing file beside it, flushed,
// then renamed over any earlier report. The file gets no permission the
// database lacks, since it quotes the database's data. Throws
// std::system_error.
void WriteRepairReport(const std::string& path, const std::string& text,
                       const std::string& databasePath);

}  // namespace datatidy
