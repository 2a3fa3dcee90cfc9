#include <cstdio>

#include "jet/checker.h"
#include "jet/database.h"
#include "jet/jetutil/commands.h"

namespace jet::jetutil {

// jetutil check DB: one line per finding on standard output; exit 0 only when
// there is none, 1 when there are findings.
int RunCheck(std::vector<std::string> args) {
  const std::string password = TakeSourcePassword(args);
  if (args.size() != 1) throw UsageError("usage: jetutil check DB");
  auto db = Database::Open(args[0], password);
  const CheckReport report = CheckDatabase(db->file());
  for (const Finding& finding : report.findings) std::printf("%s\n", finding.Text().c_str());
  if (report.findings.empty()) return 0;
  std::fprintf(stderr, "jetutil check: %zu finding%s\n", report.findings.size(),
               report.findings.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace jet::jetutil
