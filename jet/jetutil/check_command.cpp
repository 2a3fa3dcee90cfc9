#include <algorithm>
#include <cstdio>

#include "jet/check/checker.h"
#include "jet/table/database.h"
#include "jet/jetutil/commands.h"
#include "jet/jetutil/progress_line.h"

namespace jet::jetutil {

// jetutil check [--strict] DB: one line per finding on standard output; exit
// 0 only when there is none, 1 when there are findings. What could not be
// verified, the notes (what Access itself leaves, such as a system table's
// stale row count) and the pages that no structure reaches go to standard
// error; --strict makes the notes and those pages findings.
int RunCheck(std::vector<std::string> args) {
  const std::string password = TakeSourcePassword(args);
  CheckOptions options;
  if (const auto strict = std::find(args.begin(), args.end(), "--strict"); strict != args.end()) {
    options.strict = true;
    args.erase(strict);
  }
  if (args.size() != 1) throw UsageError("usage: jetutil check [--strict] DB");
  CheckReport report;
  {
    ProgressOnTerminal progress("jetutil check");
    auto db = Database::Open(args[0], password);
    report = CheckDatabase(db->file(), options);
  }
  for (const Finding& finding : report.findings) std::printf("%s\n", finding.Text().c_str());
  // The findings go out before the counts: with both streams sent to one
  // file, a buffered standard output would otherwise be split mid-line by
  // them.
  std::fflush(stdout);
  for (const Finding& note : report.unverified) {
    std::fprintf(stderr, "jetutil check: not verified: %s\n", note.Text().c_str());
  }
  for (const Finding& note : report.notes) std::fprintf(stderr, "jetutil check: note: %s\n", note.Text().c_str());
  if (!options.strict && report.unreachedPages > 0) {
    std::fprintf(stderr, "jetutil check: %u of %u pages reached by no structure\n", report.unreachedPages,
                 report.pageCount);
  }
  if (report.findings.empty()) return 0;
  std::fprintf(stderr, "jetutil check: %zu finding%s\n", report.findings.size(),
               report.findings.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace jet::jetutil
