// Compactor: copies a checked Jet 4 database into a new file without its free and unreachable pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jet/repair/repair_report.h"

namespace jet {

struct CompactOptions {
  std::string sourcePath;
  std::string sourcePassword;
  std::string destinationPath;
  std::string destinationPassword;
  // A source with findings is salvaged (see RepairReport) rather than refused.
  bool repair = true;
  // The copy is planned on a thread of its own while the source is checked,
  // and written on another while its next pages are made; off, all on the
  // caller's thread (the checker still uses every core). The bytes are the same.
  bool threaded = true;
};

struct CompactStats {
  std::uint32_t sourcePages = 0;
  std::uint32_t destinationPages = 0;
  RepairReport repair;  // empty findings when the source was clean
};

// Opens the source read-only (locked against writers for the whole run),
// checks it, salvages it when the checker finds damage (see salvage.h; with
// repair off it is refused instead), and writes the compacted copy
// to a destination that must not exist: first under a passing name in the
// destination's folder ("DST.XXXXXXXX.partial"), created with at most the
// source's permission bits, then renamed to DST once whole and on disk. A
// source or destination that is not a regular file is refused at once.
// Live pages move down into the gaps and every reference follows; tables'
// ids, which are their definition pages, are renumbered in the catalog,
// permissions and foreign keys with them. On any failure the passing file
// is removed and JetError is thrown; the source is never written.
CompactStats Compact(const CompactOptions& options);

}  // namespace jet
