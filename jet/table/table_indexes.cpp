/*
 * Relates real indexes, which hold the columns, to the logical indexes that name them and mark
 * primary keys. The link is LogicalIndex::realIndex, a position in def.realIndexes. Index columns
 * are given by number, so PositionOf turns them into positions before columns or fields are looked
 * up.
 */
#include "jet/table/table_indexes.h"

namespace jet {

std::string IndexName(const TableDef& def, std::size_t realIndex) {
  std::string name;
  for (const LogicalIndex& logical : def.logicalIndexes) {
    if (logical.realIndex != realIndex) continue;
    // A primary key replaces a name already found; other indexes only fill an empty one.
    if (name.empty() || logical.type == kIndexTypePrimary) name = logical.name;
  }
  return name;
}

std::string IndexLabel(const TableDef& def, std::size_t realIndex) {
  std::string name = IndexName(def, realIndex);
  return name.empty() ? "index " + std::to_string(realIndex) : name;
}

std::vector<RequiredColumn> RequiredColumns(const TableDef& def) {
  std::vector<RequiredColumn> required;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    const RealIndex& index = def.realIndexes[i];
    bool primary = false;
    for (const LogicalIndex& logical : def.logicalIndexes) {
      primary = primary || (logical.realIndex == i && logical.type == kIndexTypePrimary);
    }
    if (!primary && (index.flags & kIndexRequiredFlag) == 0) continue;
    for (const IndexColumn& ic : index.columns) {
      const std::size_t c = def.PositionOf(ic.column);
      // A column required by two indexes is listed once for each.
      if (c < def.columns.size() && def.columns[c].type != ColumnType::Boolean) required.push_back({c, i});
    }
  }
  return required;
}

std::size_t IndexedNullCount(const TableDef& def, const RealIndex& index, const std::vector<RawField>& fields) {
  std::size_t nulls = 0;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = def.PositionOf(ic.column);
    if (c < fields.size() && !fields[c].present && def.columns[c].type != ColumnType::Boolean) ++nulls;
  }
  return nulls;
}

}  // namespace jet
