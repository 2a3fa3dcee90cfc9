// RowFrame: the frame of a stored row (column count, fixed area,
// variable-length offsets, null mask) held to its table before any field is read.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "jet/table/row.h"
#include "jet/table/table_def.h"

namespace jet {

// What splitting a table's rows needs to know of its definition, worked out
// once per table rather than once per row: where the fixed area ends for
// each column count a row may have been written with.
class RowFrameShape {
 public:
  explicit RowFrameShape(const TableDef& def);
  const TableDef& def() const { return def_; }
  // 2 + the end of the fixed columns that a row of `columns` columns holds.
  std::size_t FixedEnd(std::size_t columns) const {
    return fixedEnds_[std::min(columns, fixedEnds_.size() - 1)];
  }

 private:
  const TableDef& def_;
  std::vector<std::size_t> fixedEnds_;  // by column count, 0 to maxColumns
};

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
std::string SplitRowFields(const RowFrameShape& shape, Bytes row, std::vector<RawField>& fields);
// The same frame checks, but only fields[c] for each c of `wanted` are
// filled in (the others keep what they held): for a row read for the few
// columns of an index key.
std::string SplitRowFields(const RowFrameShape& shape, Bytes row, std::vector<RawField>& fields,
                           std::span<const std::size_t> wanted);
// The same for a single row.
std::string SplitRowFields(const TableDef& def, Bytes row, std::vector<RawField>& fields);

}  // namespace jet
