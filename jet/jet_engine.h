// JetEngine: compacts a Jet 4 database from one connection string to another.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/repair_report.h"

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

// What the checker found in a database, and the live row count of every
// table (system tables included), for verifying a compacted copy before it
// replaces the original. Throws JetError when the file cannot be opened.
struct DatabaseReport {
  std::vector<std::string> findings;  // empty when the database is sound
  std::map<std::string, std::uint64_t> rowCounts;
};
DatabaseReport VerifyDatabase(const std::string& path, const std::string& password);

}  // namespace jet
