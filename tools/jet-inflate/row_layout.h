// RowLayout: a stored Jet 4 row rebuilt with some of its fields replaced,
// so that jet-inflate's copies of one row can differ in their keys and long
// values.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/file/page_file.h"
#include "jet/table/table_def.h"

namespace inflate {

// A field's new content: present with these bytes (for a fixed column,
// exactly its length), or null.
struct FieldChange {
  std::size_t column = 0;  // index into def.columns
  bool present = true;
  std::vector<std::uint8_t> data;
};

// The row with the changed fields; everything else (other fields, the
// fields of deleted columns, the column count) stays as the row had it.
// Throws JetError(NotImplemented) for a Boolean column (its value lives in
// the null mask) or a column the row predates, and JetError(Corrupt) as
// SplitRow does.
std::vector<std::uint8_t> ReplaceFields(const jet::TableDef& def, jet::Bytes row,
                                        const std::vector<FieldChange>& changes);

}  // namespace inflate
