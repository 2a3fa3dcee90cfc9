#include "jet/jet_engine.h"

#include "jet/connection_string.h"
#include "jet/jet_error.h"

namespace jet {

// Placeholder until the compactor lands; keeps callers linking.
void JetEngine::CompactDatabase(const std::string& sourceConnection,
                                const std::string& destinationConnection) {
  ParseConnectionString(sourceConnection);
  ParseConnectionString(destinationConnection);
  throw JetError(ErrorKind::NotImplemented, "compaction is not available yet");
}

}  // namespace jet
