// Reading values back out of stored index keys (the layout in index_key.h),
// so that a row lost with its page can still be named by what its index
// entries hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "jet/table/row.h"
#include "jet/table/table_def.h"

namespace jet {

// The values of the index's leading columns that a key gives back exactly,
// as (position in def.columns, value): numbers, dates, Booleans and nulls.
// Decoding stops at the first column whose key bytes do not give its value
// back (text, whose weights lose case and accents; Numeric, GUID, Binary)
// or that the key does not hold whole.
std::vector<std::pair<std::size_t, Value>> DecodeIndexKey(const TableDef& def, const RealIndex& index,
                                                          std::span<const std::uint8_t> key);

}  // namespace jet
