// JetEngine: compacts a Jet 4 database from one connection string to another.
#pragma once

#include <string>

#include "jet/repair/repair_report.h"

namespace jet {

class JetEngine {
 public:
  // Reads the source database (opened read-only, locked against writers and
  // checked first) and writes a compacted copy to the destination, which must
  // not exist. A damaged source is salvaged: the report says what was lost.
  // On failure throws JetError and leaves no destination behind.
  RepairReport CompactDatabase(const std::string& sourceConnection,
                       const std::string& destinationConnection);
};

}  // namespace jet
