/*
 * Opens the database, runs the checker over its file and turns each finding into text; an
 * exception from any of these steps goes straight to the caller.
 */
#include "jet/check/verify_database.h"

#include "jet/check/checker.h"
#include "jet/table/database.h"

namespace jet {

DatabaseReport VerifyDatabase(const std::string& path, const std::string& password) {
  auto db = Database::Open(path, password);
  CheckReport check = CheckDatabase(db->file());
  DatabaseReport report;
  report.findings.reserve(check.findings.size());
  for (const Finding& finding : check.findings) report.findings.push_back(finding.Text());
  report.rowCounts = std::move(check.rowCounts);
  return report;
}

}  // namespace jet
