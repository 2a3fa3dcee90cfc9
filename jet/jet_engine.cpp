/*
 * Turns two connection strings into the options of one compaction and hands back only its repair
 * report.
 */
#include "jet/jet_engine.h"

#include "jet/compactor.h"
#include "jet/connection_string.h"
#include "jet/jet_error.h"

namespace jet {

RepairReport JetEngine::CompactDatabase(const std::string& sourceConnection,
                                const std::string& destinationConnection) {
  // Both strings are parsed before Compact starts, so an error in the destination's string
  // surfaces before any database work.
  const ConnectionString source = ParseConnectionString(sourceConnection);
  const ConnectionString destination = ParseConnectionString(destinationConnection);
  CompactOptions options;
  options.sourcePath = source.dataSource;
  options.sourcePassword = source.password;
  options.destinationPath = destination.dataSource;
  options.destinationPassword = destination.password;
  return Compact(options).repair;
}

}  // namespace jet
