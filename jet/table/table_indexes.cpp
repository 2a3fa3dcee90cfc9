#include "jet/table/table_indexes.h"

namespace jet {

std::string IndexName(const TableDef& def, std::size_t realIndex) {
  std::string name;
  for (const LogicalIndex& logical : def.logicalIndexes) {
    if (logical.realIndex != realIndex) continue;
    if (name.empty() || logical.type == kIndexTypePrimary) name = logical.name;
  }
  return name;
}

std::string IndexLabel(const TableDef& def, std::size_t realIndex) {
  std::string name = IndexName(def, realIndex);
  return name.empty() ? "index " + std::to_string(realIndex) : name;
}

}  // namespace jet
