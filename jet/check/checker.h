// Checker: verifies every structural invariant of a Jet 4 database and
// reports each violation as a finding, never stopping at the first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/file/page_file.h"

namespace jet {

// One violated invariant: which structure, on which page, and what is wrong.
struct Finding {
  std::string structure;  // "header", "catalog", "table definition", "usage map", "data page", ...
  std::uint32_t page = 0;
  std::string what;
  // "<structure> on page N: <what>", the form JetError messages use.
  std::string Text() const;
  bool operator==(const Finding&) const = default;
};

struct CheckOptions {
  // Pages that no structure reaches are findings, not only counted, and so
  // are the notes (see CheckReport). Access leaves both in the files it
  // writes; a compacted file must have neither.
  bool strict = false;
  // Threads that check a table's data pages, and its index keys against
  // the rows, side by side; 0 gives one a core. The report is the same
  // whatever the number.
  unsigned threads = 0;
};

struct CheckReport {
  std::vector<Finding> findings;  // empty when the database is sound
  // What the check could not verify exactly (an index key whose text holds a
  // character no key Access wrote has shown): information, not damage.
  std::vector<Finding> unverified;
  // What the check saw but cannot call damage, because Access itself
  // leaves it so: a system table's row count left stale, a long-value page
  // whose values were all deleted still in its column's map. Never findings
  // (strict checking makes them findings).
  std::vector<Finding> notes;
  // Live rows of every local table by name, system tables included.
  std::map<std::string, std::uint64_t> rowCounts;
  std::uint32_t pageCount = 0;
  // Pages that no structure reaches: no definition, map, row, long value or
  // index uses them and the global usage map does not call them free.
  std::uint32_t unreachedPages = 0;
  bool clean() const { return findings.empty(); }
};

// Checks the whole file: header, catalog, table definitions, page ownership,
// usage maps, data pages, rows, overflow rows, long values and index trees.
// Damage becomes findings; only a file that cannot be read at all (its
// pages no longer readable) throws JetError. Memory follows the page count
// (a few dozen bytes a page), never the row count or the file size.
CheckReport CheckDatabase(PageFile& file, CheckOptions options = {});

}  // namespace jet
