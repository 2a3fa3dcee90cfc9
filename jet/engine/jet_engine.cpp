/*
 * Compacts a database by translating two connection strings into one set of options for the
 * compactor. Both strings are parsed before Compact runs, so a malformed destination throws before
 * any compaction starts; only the repair part of the result is returned.
 */
#include "jet/engine/jet_engine.h"

#include "jet/compact/compactor.h"
#include "jet/engine/connection_string.h"
#include "jet/base/jet_error.h"

namespace jet {

RepairReport JetEngine::CompactDatabase(const std::string& sourceConnection,
                                const std::string& destinationConnection) {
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
