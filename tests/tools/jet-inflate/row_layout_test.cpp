/*
 * Checks that ReplaceFields rebuilds a table row with some fields changed and the others intact.
 * Each case names a fixture, a table and its changes; the test takes the table's first row, turns
 * column names into indexes, rebuilds the row and splits both old and new rows with SplitRow to
 * compare them column by column. SplitRow is thus the measure of what the rebuilt bytes mean. A
 * separate test covers changes that must be refused with a JetError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "jet/table/database.h"
#include "jet/base/jet_error.h"
#include "jet/table/row.h"
#include "row_layout.h"

namespace inflate {
namespace {

using namespace jet;

// The first live row of a fixture's table, with its definition.
struct FixtureRow {
  TableDef def;
  std::vector<std::uint8_t> row;
};
// Copies the row's bytes out, since the database is closed when this returns. `row` stays empty if
// the table has no rows.
FixtureRow FirstRow(const std::string& fixture, const std::string& table) {
  auto db = Database::Open((std::filesystem::path(FIXTURES_DIR) / "jet4" / fixture).string(), "");
  FixtureRow out{db->LoadTable(table), {}};
  db->ForEachRow(out.def, [&](const RowLocation&, Bytes row) {
    // The walk goes on over the remaining rows; the check for empty keeps the first one from being
    // overwritten.
    if (out.row.empty()) out.row.assign(row.begin(), row.end());
  });
  return out;
}

std::size_t ColumnIndex(const TableDef& def, const std::string& name) {
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    if (def.columns[c].name == name) return c;
  }
  // This failure does not stop the test: the caller goes on with column 0, so a misspelt name may
  // cause further failures after this one.
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Puts a zero byte after each character, so "P" becomes 50 00. That is right for ASCII only.
std::vector<std::uint8_t> Utf16(const std::string& ascii) {
  std::vector<std::uint8_t> out;
  for (char ch : ascii) out.insert(out.end(), {static_cast<std::uint8_t>(ch), 0});
  return out;
}

// A change by column name, which the test resolves against the fixture's definition. `present`
// false sets the field to null, and the cases then leave `data` empty.
struct Change {
  std::string column;
  bool present;
  // The field's bytes as the row holds them, not a value to be converted; this is why the cases
  // pass text through Utf16 first.
  std::vector<std::uint8_t> data;
};
struct Case {
  const char* name;
  const char* fixture;
  const char* table;
  std::vector<Change> changes;
};
// Makes GoogleTest show a case by its name instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// MSP_PROJECTS has 74 columns: fixed and variable, booleans, a memo stored
// inline and one in a row of its own, an OLE value in a chain; the column
// numbers have gaps where columns were deleted.
const Case kCases[] = {
    {"LongerText", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_NAME", true, Utf16("Project1 with a longer name")}}},
    {"ShorterText", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_NAME", true, Utf16("P")}}},
    {"TextToNull", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_NAME", false, {}}}},
    {"FixedLong", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_ID", true, {0x78, 0x56, 0x34, 0x12}}}},
    {"FixedToNull", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_OPT_CRITICAL_SLACK_LIMIT", false, {}}}},
    {"LongValuesToNull", "test2V2000.mdb", "MSP_PROJECTS",
     {{"PROJ_PROP_AUTHOR", false, {}}, {"RESERVED_BINARY_DATA", false, {}}}},
    {"NullToText", "test2V2000.mdb", "MSP_PROJECTS", {{"PROJ_PROP_SUBJECT", true, {0x80, 0, 0, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 0x41}}}},
    {"FirstAndLastVariable", "test2V2000.mdb", "MSP_PROJECTS",
     {{"PROJ_NAME", true, Utf16("x")}, {"PROJ_LOCKED", true, Utf16("12345")}, {"PROJ_ID", true, {1, 0, 0, 0}}}},
    {"OnlyVariableColumns", "delTestV2000.mdb", "Table", {{"a", true, Utf16("abc")}, {"b", false, {}}}},
};

class ReplaceFieldsTest : public ::testing::TestWithParam<Case> {};

// Every changed field reads back as set, every other field as it was.
TEST_P(ReplaceFieldsTest, ChangedFieldsReadBackAndTheRestStays) {
  const Case& c = GetParam();
  const FixtureRow source = FirstRow(c.fixture, c.table);
  std::vector<FieldChange> changes;
  for (const Change& ch : c.changes) changes.push_back({ColumnIndex(source.def, ch.column), ch.present, ch.data});

  const std::vector<std::uint8_t> rebuilt = ReplaceFields(source.def, Bytes(source.row), changes);
  const std::vector<RawField> before = SplitRow(source.def, Bytes(source.row), "before");
  const std::vector<RawField> after = SplitRow(source.def, Bytes(rebuilt), "after");
  // Goes over every column of the table rather than the changed ones, so damage to a neighbouring
  // field shows up as well.
  for (std::size_t col = 0; col < source.def.columns.size(); ++col) {
    const std::string& name = source.def.columns[col].name;
    const FieldChange* change = nullptr;
    for (const FieldChange& f : changes) {
      if (f.column == col) change = &f;
    }
    if (change == nullptr) {
      EXPECT_EQ(after[col].present, before[col].present) << name;
      EXPECT_EQ(std::vector<std::uint8_t>(after[col].data.begin(), after[col].data.end()),
                std::vector<std::uint8_t>(before[col].data.begin(), before[col].data.end()))
          << name;
    } else {
      EXPECT_EQ(after[col].present, change->present) << name;
      if (change->present) {
        EXPECT_EQ(std::vector<std::uint8_t>(after[col].data.begin(), after[col].data.end()), change->data) << name;
      } else if (!source.def.columns[col].fixed()) {
        // A null column of variable width must have no bytes left. For a fixed column only the
        // null state is checked, not what its bytes hold.
        EXPECT_TRUE(after[col].data.empty()) << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceFieldsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A Boolean lives in the null mask and a fixed column has one width: both refused.
TEST(ReplaceFieldsErrors, BooleanAndWrongWidthAreRefused) {
  const FixtureRow source = FirstRow("test2V2000.mdb", "MSP_PROJECTS");
  const std::size_t boolean = ColumnIndex(source.def, "PROJ_OPT_CALC_ACT_COSTS");
  const std::size_t id = ColumnIndex(source.def, "PROJ_ID");
  // The second change gives 2 bytes to PROJ_ID, which the FixedLong case sets with 4.
  for (const FieldChange& change : {FieldChange{boolean, false, {}}, FieldChange{id, true, {1, 2}}}) {
    try {
      ReplaceFields(source.def, Bytes(source.row), {change});
      // Reached only when nothing was thrown, so a change that is silently accepted fails the
      // test.
      ADD_FAILURE() << "column " << source.def.columns[change.column].name << " was replaced";
    } catch (const JetError& e) {
      // The kind matters: a JetError raised for another reason must not pass as the refusal.
      EXPECT_EQ(e.kind(), ErrorKind::NotImplemented) << e.what();
    }
  }
}

}  // namespace
}  // namespace inflate
