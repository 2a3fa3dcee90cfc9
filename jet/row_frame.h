// RowFrame: the frame of a stored row (column count, fixed area,
// variable-length offsets, null mask) held to its table before any field is read.
#pragma once

#include <string>
#include <vector>

#include "jet/row.h"
#include "jet/table_def.h"

namespace jet {

// Checks the row's frame against its table and splits it into fields,
// indexed like def.columns (into `fields`, reused from row to row, so a
// large enough vector is never reallocated). Returns "" when the frame is
// sound, otherwise what is wrong with it, for the caller to say where:
// - a column count above the table's, or 0 in a table with columns (a torn
//   write leaves zeros that a reader would take for a row of nulls);
// - a null mask, fixed columns or variable-length offsets outside the row;
// - variable-length offsets that do not ascend from the end of the fixed
//   columns, or more of them than the table has variable-length columns.
// Columns added after the row was written come back null.
std::string SplitRowFields(const TableDef& def, Bytes row, std::vector<RawField>& fields);

}  // namespace jet
