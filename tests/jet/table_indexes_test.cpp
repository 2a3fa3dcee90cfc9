// What a definition says of its indexes: the name an index goes by, the
// columns a row may not leave null, and a row's nulls among an index's
// columns. Checker and repair both word their findings from these.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/table/table_indexes.h"

namespace jet {
namespace {

LogicalIndex Logical(std::string name, std::uint32_t realIndex, std::uint8_t type = 0) {
  LogicalIndex logical;
  logical.name = std::move(name);
  logical.realIndex = realIndex;
  logical.type = type;
  return logical;
}

TEST(TableIndexes, AnIndexGoesByItsPrimaryKeysNameElseItsFirst) {
  struct Case {
    const char* what;
    std::vector<LogicalIndex> logical;
    std::string name, label;
  };
  const std::vector<Case> cases = {
      {"none names it", {Logical("Other", 0)}, "", "index 1"},
      {"the first of two", {Logical("ByDate", 1), Logical("ByDate2", 1)}, "ByDate", "ByDate"},
      // A relationship's index listed before the primary key it shares.
      {"the primary key though listed later",
       {Logical("OrdersCustomers", 1, kIndexTypeForeignKey), Logical("PrimaryKey", 1, kIndexTypePrimary)},
       "PrimaryKey", "PrimaryKey"},
      {"a name, over an empty one", {Logical("", 1), Logical("Named", 1)}, "Named", "Named"},
  };
  for (const Case& c : cases) {
    TableDef def;
    def.realIndexes.resize(2);
    def.logicalIndexes = c.logical;
    EXPECT_EQ(IndexName(def, 1), c.name) << c.what;
    EXPECT_EQ(IndexLabel(def, 1), c.label) << c.what;
  }
}

// Columns numbered with gaps (deleted columns keep their numbers), so that a
// number taken for a position shows.
TableDef GappedTable() {
  TableDef def;
  const ColumnType types[] = {ColumnType::Long, ColumnType::Text, ColumnType::Boolean, ColumnType::Text};
  const std::uint16_t numbers[] = {0, 3, 4, 7};
  for (std::size_t c = 0; c < 4; ++c) {
    Column column;
    column.type = types[c];
    column.number = numbers[c];
    def.columns.push_back(column);
  }
  RealIndex primary, required, plain;
  primary.columns = {{3, true}, {4, true}};
  required.columns = {{7, true}};
  required.flags = kIndexRequiredFlag;
  plain.columns = {{0, true}, {7, true}};
  def.realIndexes = {primary, required, plain};
  def.logicalIndexes = {Logical("Plain", 2), Logical("PrimaryKey", 0, kIndexTypePrimary), Logical("Needed", 1)};
  return def;
}

TEST(TableIndexes, RequiredColumnsAreThoseOfPrimaryAndRequiredIndexesButNoBoolean) {
  const TableDef def = GappedTable();
  EXPECT_EQ(def.PositionOf(7), 3u);
  EXPECT_EQ(def.PositionOf(5), def.columns.size());
  std::vector<std::pair<std::size_t, std::size_t>> got;
  for (const RequiredColumn& r : RequiredColumns(def)) got.emplace_back(r.position, r.realIndex);
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {3, 1}}));
}

TEST(TableIndexes, ABooleanIsNeverAnIndexedNull) {
  const TableDef def = GappedTable();
  std::vector<RawField> fields(4);  // every field null, the Boolean false
  EXPECT_EQ(IndexedNullCount(def, def.realIndexes[0], fields), 1u);
  EXPECT_EQ(IndexedNullCount(def, def.realIndexes[2], fields), 2u);
  fields[3].present = true;
  EXPECT_EQ(IndexedNullCount(def, def.realIndexes[2], fields), 1u);
}

}  // namespace
}  // namespace jet
