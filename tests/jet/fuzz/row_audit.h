// RowAudit: holds a repaired copy's rows to the rows of the seed its damaged
// source was mutated from and to what the repair report lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "jet/file/page_file.h"
#include "jet/repair/repair_report.h"
#include "seed_databases.h"

namespace jet_fuzz {

// Returns "" when (a) every row of every table of the copy is a row of the
// seed, or a row decoded from the damaged source where the mutation touched
// its page, its overflow data or its long values (a flipped bit in text no
// index covers is invisible to any checker), or a row the report lists as
// restored; and (b) every row of the seed that the copy lacks is counted by
// the report (dropped, missing or not restored rows, its table left out).
// Otherwise what is wrong.
// `source` is the damaged file whose bytes are data[0, size).
std::string AuditRows(const SeedDatabase& seed, const std::uint8_t* data, std::size_t size, jet::PageFile& source,
                      jet::PageFile& copy, const jet::RepairReport& report);

}  // namespace jet_fuzz
