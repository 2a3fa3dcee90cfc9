// Compactor: copies a checked Jet 4 database into a new file without its free and unreachable pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jet {

struct CompactOptions {
  std::string sourcePath;
  std::string sourcePassword;
  std::string destinationPath;
  std::string destinationPassword;
};

struct CompactStats {
  std::uint32_t sourcePages = 0;
  std::uint32_t destinationPages = 0;
};

// Opens the source read-only (locked against writers for the whole run),
// refuses it unless the checker finds nothing, and writes the compacted copy
// to a destination that must not exist. Table definitions keep their page
// numbers, which are the tables' ids in the catalog, permissions and
// foreign keys; every other live page moves down into the gaps and every
// reference to it follows. On any failure the destination is removed and
// JetError is thrown; the source is never written.
CompactStats Compact(const CompactOptions& options);

}  // namespace jet
