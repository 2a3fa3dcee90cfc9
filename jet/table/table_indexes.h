// What a table definition says of its indexes beyond their layout: the name
// an index goes by.
#pragma once

#include <cstddef>
#include <string>

#include "jet/table/table_def.h"

namespace jet {

// The name a real index goes by: its primary key's, else that of the first
// logical index over it; "" where no logical index names it.
std::string IndexName(const TableDef& def, std::size_t realIndex);
// That name, or "index 2" (its number) where there is none.
std::string IndexLabel(const TableDef& def, std::size_t realIndex);

}  // namespace jet
