// What a table definition says of its indexes beyond their layout: the name
// an index goes by and the columns no row may leave null.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "jet/table/row.h"
#include "jet/table/table_def.h"

namespace jet {

// The name a real index goes by: its primary key's, else that of the first
// logical index over it; "" where no logical index names it.
std::string IndexName(const TableDef& def, std::size_t realIndex);
// That name, or "index 2" (its number) where there is none.
std::string IndexLabel(const TableDef& def, std::size_t realIndex);

// A column that no live row may leave null: it is in a primary key or in an
// index Access marks required.
struct RequiredColumn {
  std::size_t position = 0;   // into TableDef::columns
  std::size_t realIndex = 0;  // the index that requires it
};
// Every such column, per index in order. A Boolean is never among them: its
// null-mask bit is its value.
std::vector<RequiredColumn> RequiredColumns(const TableDef& def);

// How many of the index's columns are null in a row split into `fields`
// (indexed like def.columns); a Boolean never is.
std::size_t IndexedNullCount(const TableDef& def, const RealIndex& index, const std::vector<RawField>& fields);

}  // namespace jet
