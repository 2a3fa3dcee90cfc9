// Why a compaction failed, told to the operator: the dialog's one failure
// message stays the same for every cause, so the cause goes into its details
// and into the report beside the database.
#pragma once

#include <ctime>
#include <exception>
#include <string>

namespace datatidy {

// The cause of `failure` in Simplified Chinese (UTF-8): a full disk, a
// damaged database, a password that does not open it, a file held or changed
// by another program, an owner or group that cannot be kept, with the
// system's or the engine's own words after it for a technician.
std::string DescribeCompactFailure(const std::exception_ptr& failure);

// Adds "<time> 数据优化失败: <reason>" to the end of this run's report
// beside the database (RepairReportPath, named after the run), keeping
// whatever is already there. Raises nothing: a
// disk too full for the report fails it quietly.
void NoteFailureInReport(const std::string& databasePath, const std::string& reason, std::time_t when);

}  // namespace datatidy
