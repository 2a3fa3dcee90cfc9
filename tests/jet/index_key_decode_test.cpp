// Values read back out of index keys: every value a key holds exactly comes
// back from the key AppendIndexKeyColumn makes of it, in either direction;
// decoding stops where a key no longer gives values back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_decode.h"
#include "jet/table/value_text.h"

namespace jet {
namespace {

Column ColumnOf(ColumnType type, std::uint16_t number) {
  Column c;
  c.name = "c" + std::to_string(number);
  c.type = type;
  c.number = number;
  c.codePageOrSort = kGeneralSortOrderId;
  return c;
}

TEST(IndexKeyDecode, GivesBackEveryNumberDateAndYesNo) {
  struct Case {
    ColumnType type;
    Value value;
  };
  const Case cases[] = {
      {ColumnType::Byte, std::int64_t{0}},        {ColumnType::Byte, std::int64_t{255}},
      {ColumnType::Int, std::int64_t{-32768}},    {ColumnType::Int, std::int64_t{7}},
      {ColumnType::Long, std::int64_t{10248}},    {ColumnType::Long, std::int64_t{-1}},
      {ColumnType::Long, std::int64_t{std::numeric_limits<std::int32_t>::min()}},
      {ColumnType::Money, Currency{-123400}},     {ColumnType::Money, Currency{std::numeric_limits<std::int64_t>::max()}},
      {ColumnType::Float, 0.1f},                  {ColumnType::Float, -2.5f},
      {ColumnType::Double, -0.0},                 {ColumnType::Double, 1e300},
      {ColumnType::Double, -3.25},                {ColumnType::DateTime, DateTime{45000.75}},
      {ColumnType::DateTime, DateTime{-700.5}},   {ColumnType::Boolean, true},
      {ColumnType::Boolean, false},               {ColumnType::Long, Null{}},
  };
  for (const Case& c : cases) {
    for (const bool ascending : {true, false}) {
      TableDef def;
      def.columns = {ColumnOf(c.type, 3)};
      RealIndex index;
      index.columns = {{3, ascending}};
      std::vector<std::uint8_t> key;
      AppendIndexKeyColumn(key, def.columns[0], ascending, c.value);
      const auto values = DecodeIndexKey(def, index, key);
      const std::string expected = FormatValue(def.columns[0], c.value);
      ASSERT_EQ(values.size(), 1u) << expected << (ascending ? " ascending" : " descending");
      EXPECT_EQ(values[0].first, 0u);
      EXPECT_EQ(FormatValue(def.columns[0], values[0].second), expected) << (ascending ? "ascending" : "descending");
    }
  }
}

// Columns come back in the index's order, by their place in the table, up
// to the first text column (its weights lose case and accents); a key cut
// short gives what it holds whole.
TEST(IndexKeyDecode, StopsAtTextAndAtTheEndOfTheKey) {
  TableDef def;
  def.columns = {ColumnOf(ColumnType::Text, 0), ColumnOf(ColumnType::Long, 2), ColumnOf(ColumnType::Int, 5)};
  RealIndex index;
  index.columns = {{5, true}, {2, false}, {0, true}, {2, true}};
  std::vector<std::uint8_t> key;
  AppendIndexKeyColumn(key, def.columns[2], true, std::int64_t{-4});
  AppendIndexKeyColumn(key, def.columns[1], false, std::int64_t{10250});
  AppendIndexKeyColumn(key, def.columns[0], true, std::string("Ab"));
  AppendIndexKeyColumn(key, def.columns[1], true, std::int64_t{1});
  const auto values = DecodeIndexKey(def, index, key);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].first, 2u);
  EXPECT_EQ(values[0].second, Value(std::int64_t{-4}));
  EXPECT_EQ(values[1].first, 1u);
  EXPECT_EQ(values[1].second, Value(std::int64_t{10250}));

  key.resize(4);  // the Int whole, the Long's flag and one byte
  EXPECT_EQ(DecodeIndexKey(def, index, key).size(), 1u);
}

}  // namespace
}  // namespace jet
