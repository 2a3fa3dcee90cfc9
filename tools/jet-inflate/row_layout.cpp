/*
 * Rebuilds a stored row by taking it apart into a fixed area, one byte vector per variable field
 * and the null mask, editing those, and joining them again. The offset table is computed afresh
 * from the new field lengths, so a variable field may grow or shrink. Fields that no change names
 * are carried over byte for byte.
 */
#include "row_layout.h"

#include <algorithm>

#include "jet/table/row.h"

namespace inflate {

using namespace jet;

// A Jet 4 row, low to high: the column count (2 bytes), the fixed-length
// fields, the variable-length fields, their offsets from the row start in
// reverse order (entry i lies 2*(i+1) bytes below the count; the last entry
// ends the data), the count of variable fields (2 bytes), the null mask.
std::vector<std::uint8_t> ReplaceFields(const TableDef& def, Bytes row, const std::vector<FieldChange>& changes) {
  const std::string where = "template row";
  SplitRow(def, row, where);  // validates the layout read below
  const std::uint16_t rowColumns = U16(row, 0, where);
  const std::size_t maskSize = (std::size_t{rowColumns} + 7) / 8;
  const std::size_t maskStart = row.size() - maskSize;
  std::vector<std::uint8_t> mask(row.begin() + static_cast<std::ptrdiff_t>(maskStart), row.end());

  const bool hasVar = def.varColumnCount > 0;
  const std::uint16_t varCount = hasVar ? U16(row, maskStart - 2, where) : 0;
  auto varOffset = [&](std::size_t i) { return U16(row, maskStart - 2 - 2 * (i + 1), where); };
  // This area begins with the 2-byte column count, hence the +2 wherever a fixed field is
  // addressed. Entry 0 is where variable data starts, or its end when the row stores no such
  // fields.
  const std::size_t fixedEnd = hasVar ? varOffset(0) : maskStart;
  std::vector<std::uint8_t> fixed(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(fixedEnd));
  std::vector<std::vector<std::uint8_t>> vars(varCount);
  for (std::size_t i = 0; i < varCount; ++i) {
    vars[i].assign(row.begin() + varOffset(i), row.begin() + varOffset(i + 1));
  }

  for (const FieldChange& change : changes) {
    const Column& c = def.columns.at(change.column);
    // A column numbered at or past rowColumns has no bit in this row's mask, so its presence could
    // not be recorded.
    if (c.type == ColumnType::Boolean || c.number >= rowColumns || (!c.fixed() && c.varIndex >= varCount)) {
      throw JetError(ErrorKind::NotImplemented, where + ": column \"" + c.name + "\" cannot be replaced");
    }
    // A set bit means present: column 10 is bit 2 of mask byte 1.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (c.number % 8));
    mask[c.number / 8] = static_cast<std::uint8_t>(change.present ? (mask[c.number / 8] | bit) : (mask[c.number / 8] & ~bit));
    if (c.fixed()) {
      // A fixed column set to null keeps its old bytes; only the mask bit changes, and no later
      // field moves.
      if (change.present) {
        if (change.data.size() != c.length || 2u + c.fixedOffset + c.length > fixed.size()) {
          throw JetError(ErrorKind::NotImplemented, where + ": column \"" + c.name + "\" needs " +
                                                        std::to_string(c.length) + " bytes");
        }
        std::copy(change.data.begin(), change.data.end(), fixed.begin() + 2 + c.fixedOffset);
      }
    } else {
      vars[c.varIndex] = change.present ? change.data : std::vector<std::uint8_t>{};
    }
  }

  std::vector<std::uint8_t> out = std::move(fixed);
  std::vector<std::uint16_t> offsets;
  for (const auto& v : vars) {
    offsets.push_back(static_cast<std::uint16_t>(out.size()));
    out.insert(out.end(), v.begin(), v.end());
  }
  // The end of the data closes the list. With the fixed area ending at 10 and fields of 3 and 5
  // bytes it holds 10, 13, 18, stored as 18, 13, 10.
  offsets.push_back(static_cast<std::uint16_t>(out.size()));
  if (hasVar) {
    std::reverse(offsets.begin(), offsets.end());
    for (std::uint16_t o : offsets) {
      out.push_back(static_cast<std::uint8_t>(o));
      out.push_back(static_cast<std::uint8_t>(o >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(varCount));
    out.push_back(static_cast<std::uint8_t>(varCount >> 8));
  }
  out.insert(out.end(), mask.begin(), mask.end());
  if (out.size() > kPageSize - 16) {
    throw JetError(ErrorKind::NotImplemented, where + ": the changed row no longer fits a page");
  }
  return out;
}

}  // namespace inflate
