// IndexedGrowth: jet-inflate's growth of a table with indexes or with long
// values stored outside its rows. Every copy of the template row gets key
// values of its own (long integer and text columns of the indexes), its own
// long values on long-value pages, and every index of the table is rebuilt
// to hold an entry for every live row, old and new.
#pragma once

#include <cstdint>
#include <string>

#include "jet/table/database.h"

namespace inflate {

struct GrowthOptions {
  std::uint64_t megabytes = 0;
  // One new row in this many keeps the template's long values stored outside
  // the row (copied to pages of their own); the others hold none there.
  std::uint32_t longEvery = 1;
};

struct GrowthResult {
  std::uint64_t rowsAdded = 0;       // live rows
  std::uint64_t longValueBytes = 0;  // stored on the new long-value pages
  std::uint32_t pages = 0;
};

// Writes dst: the database with `table` grown to about options.megabytes.
// New pages come after the old ones; one in ten stays free, one new row in
// seven is deleted. Throws JetError(NotImplemented) where the table's rows
// cannot be varied to keep a unique index unique, or an indexed column holds
// a long value outside the row.
GrowthResult GrowIndexedTable(jet::Database& db, const jet::CatalogEntry& table, const std::string& dst,
                              const GrowthOptions& options);

}  // namespace inflate
