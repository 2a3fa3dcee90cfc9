#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "jet/compact/compactor.h"
#include "jet/jetutil/commands.h"
#include "jet/jetutil/progress_line.h"

namespace jet::jetutil {

// jetutil compact [--no-repair] SRC DST: writes a compacted copy of SRC to
// DST, which must not exist. The destination password comes from
// --new-password-file or JETUTIL_NEW_PASSWORD (set, even empty, it counts)
// and otherwise is the source's, so a plain compaction keeps the password as
// it was. A damaged source is salvaged, one line per change on standard
// error, exit 3 when rows or values were lost; --no-repair refuses it.
int RunCompact(std::vector<std::string> args) {
  const auto noRepair = std::find(args.begin(), args.end(), "--no-repair");
  const bool repair = noRepair == args.end();
  if (!repair) args.erase(noRepair);
  const std::string sourcePassword = TakeSourcePassword(args);
  const bool newGiven = std::find(args.begin(), args.end(), "--new-password-file") != args.end() ||
                        std::getenv("JETUTIL_NEW_PASSWORD") != nullptr;
  const std::string newPassword = TakePassword(args, "--new-password-file", "JETUTIL_NEW_PASSWORD");
  if (args.size() != 2) throw UsageError("usage: jetutil compact [--no-repair] SRC DST");
  CompactOptions options;
  options.sourcePath = args[0];
  options.sourcePassword = sourcePassword;
  options.destinationPath = args[1];
  options.destinationPassword = newGiven ? newPassword : sourcePassword;
  options.repair = repair;
  CompactStats stats;
  {
    ProgressOnTerminal progress("jetutil compact");
    stats = Compact(options);
  }
  for (const RepairChange& change : stats.repair.changes) std::fprintf(stderr, "%s\n", change.Text().c_str());
  std::printf("pages: %u -> %u\n", stats.sourcePages, stats.destinationPages);
  return stats.repair.lossy() ? kExitRepairedWithLosses : 0;
}

}  // namespace jet::jetutil
