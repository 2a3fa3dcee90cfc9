#include "jet/table/row_frame.h"

#include <algorithm>

namespace jet {

// Jet 4 row, from its first byte:
//   2                 column count (columns the row was written with)
//   fixed area        each fixed column at 2 + its fixed offset
//   variable data     from variable-length offset 0 to offset N
//   offsets           N + 1 little-endian 16-bit offsets, stored downwards
//   2                 N, the variable-length column count (only when the
//                     table has variable-length columns)
//   null mask         (column count + 7) / 8 bytes, bit per column number
namespace {

// Where a fixed column's bytes end in a row, from the row's first byte; 2
// (nothing past the column count) for a column that takes no row bytes. A
// Boolean lives in the null mask whatever length its descriptor records:
// Access lays the variable data right after the column count when a
// Boolean is the only fixed column of a table.
std::size_t FixedBytesEnd(const Column& column) {
  if (!column.fixed() || column.type == ColumnType::Boolean) return 2;
  return 2 + std::size_t{column.fixedOffset} + column.length;
}

}  // namespace

RowFrameShape::RowFrameShape(const TableDef& def) : def_(def), fixedEnds_(std::size_t{def.maxColumns} + 1, 2) {
  for (const Column& column : def.columns) {
    const std::size_t end = FixedBytesEnd(column);
    if (end == 2) continue;
    for (std::size_t count = std::size_t{column.number} + 1; count < fixedEnds_.size(); ++count) {
      fixedEnds_[count] = std::max(fixedEnds_[count], end);
    }
  }
}

namespace {

// fixedEnd(columns) gives 2 + the end of the fixed columns of a row written
// with that many columns.
template <typename FixedEnd>
std::string Split(const TableDef& def, Bytes row, std::vector<RawField>& fields, FixedEnd fixedEndOf,
                  const std::span<const std::size_t>* wanted = nullptr) {
  if (row.size() < 2) return "is " + std::to_string(row.size()) + " bytes long, too short for its column count";
  const std::size_t columns = row[0] | (row[1] << 8);
  if (columns == 0 && !def.columns.empty()) {
    return "is " + std::to_string(row.size()) + " bytes long but claims no columns";
  }
  if (columns > def.maxColumns) {
    return "claims " + std::to_string(columns) + " columns, its table has at most " + std::to_string(def.maxColumns);
  }
  const std::size_t maskSize = (columns + 7) / 8;
  if (2 + maskSize > row.size()) return "is too short for its null mask";
  const std::size_t maskStart = row.size() - maskSize;
  std::size_t dataEnd = maskStart;
  const std::size_t fixedEnd = fixedEndOf(columns);
  std::size_t varCount = 0;
  std::size_t tableEnd = 0;
  auto varOffset = [&](std::size_t i) {
    const std::size_t at = tableEnd - 2 * (i + 1);
    return static_cast<std::size_t>(row[at] | (row[at + 1] << 8));
  };
  if (def.varColumnCount > 0) {
    if (dataEnd < 2 + 2) return "has no room for its variable-length column count";
    varCount = row[dataEnd - 2] | (row[dataEnd - 1] << 8);
    if (varCount > def.varColumnCount) {
      return "claims " + std::to_string(varCount) + " variable-length columns, its table has at most " +
             std::to_string(def.varColumnCount);
    }
    const std::size_t tableSize = 2 * (varCount + 1);
    if (2 + tableSize + 2 > dataEnd) return "is too short for its variable-length offsets";
    tableEnd = dataEnd - 2;
    dataEnd = tableEnd - tableSize;
    std::size_t previous = fixedEnd;
    for (std::size_t i = 0; i <= varCount; ++i) {
      const std::size_t offset = varOffset(i);
      if (offset < previous || offset > dataEnd) {
        return "has variable-length offset " + std::to_string(i) + " = " + std::to_string(offset) + ", outside [" +
               std::to_string(previous) + ", " + std::to_string(dataEnd) + "]";
      }
      previous = offset;
    }
    dataEnd = previous;
  }
  if (fixedEnd > dataEnd) {
    return "has fixed columns up to byte " + std::to_string(fixedEnd) + ", past its data at " +
           std::to_string(dataEnd);
  }
  fields.resize(def.columns.size());
  auto split = [&](std::size_t c) {
    const Column& column = def.columns[c];
    RawField& field = fields[c];
    field.present = column.number < columns && (row[maskStart + column.number / 8] & (1u << (column.number % 8))) != 0;
    field.data = {};
    if (column.type == ColumnType::Boolean || !field.present) return;
    if (column.fixed()) {
      field.data = row.subspan(2 + std::size_t{column.fixedOffset}, column.length);
    } else if (column.varIndex < varCount) {
      const std::size_t from = varOffset(column.varIndex);
      field.data = row.subspan(from, varOffset(std::size_t{column.varIndex} + 1) - from);
    } else {
      field.present = false;
    }
  };
  if (wanted != nullptr) {
    for (std::size_t c : *wanted) split(c);
  } else {
    for (std::size_t c = 0; c < def.columns.size(); ++c) split(c);
  }
  return {};
}

}  // namespace

std::string SplitRowFields(const RowFrameShape& shape, Bytes row, std::vector<RawField>& fields) {
  return Split(shape.def(), row, fields, [&shape](std::size_t columns) { return shape.FixedEnd(columns); });
}

std::string SplitRowFields(const RowFrameShape& shape, Bytes row, std::vector<RawField>& fields,
                           std::span<const std::size_t> wanted) {
  return Split(
      shape.def(), row, fields, [&shape](std::size_t columns) { return shape.FixedEnd(columns); }, &wanted);
}

std::string SplitRowFields(const TableDef& def, Bytes row, std::vector<RawField>& fields) {
  return Split(def, row, fields, [&def](std::size_t columns) {
    std::size_t fixedEnd = 2;
    for (const Column& column : def.columns) {
      if (column.number < columns) fixedEnd = std::max(fixedEnd, FixedBytesEnd(column));
    }
    return fixedEnd;
  });
}

}  // namespace jet
