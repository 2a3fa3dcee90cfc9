// Reading tables: definitions, rows (deleted, overflow, null, added columns), text and long values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "jet/page/data_page.h"
#include "jet/page/long_value.h"
#include "jet/table/row_frame.h"
#include "jet/base/text.h"
#include "reader_support.h"

namespace jet {
namespace {

using testing::Jet4Fixture;
using testing::ScratchDir;

// Decodes each user table in full and compares the number of records met with the count stored in
// its definition. A deleted row that was counted, or an overflow row met twice, would make the two
// differ.
TEST(ReaderRows, UserTablesHoldTheRowCountTheirDefinitionRecords) {
  for (const std::string& fixture : testing::AllJet4Fixtures()) {
    auto db = Database::Open(Jet4Fixture(fixture), testing::PasswordOf(fixture));
    for (const auto& t : db->UserTables()) {
      TableDef def = db->LoadTable(t.tablePage());
      std::uint64_t decoded = 0;
      db->ForEachRecord(def, [&](const std::vector<Value>& v) {
        // A record has one value per column of the definition, even where the row was written
        // before a column was added.
        EXPECT_EQ(v.size(), def.columns.size());
        ++decoded;
      });
      EXPECT_EQ(decoded, def.rowCount) << fixture << " " << t.name;
    }
  }
}

// An overflow row leaves a pointer in its home slot while its bytes lie elsewhere. It must be
// reported once, at the home slot, and not a second time where the bytes are.
TEST(ReaderRows, FollowsOverflowRowsOnceAndSkipsDeletedRows) {
  auto db = Database::Open(Jet4Fixture("overflowTestV2000.mdb"), "");
  TableDef def = db->LoadTable("Table1");
  std::vector<std::string> second;
  int moved = 0;
  db->ForEachRow(def, [&](const RowLocation& at, Bytes row) {
    // The two locations are equal for a row stored in place and differ for one that was moved.
    if (!(at.row == at.data)) ++moved;
    std::vector<Value> v = DecodeRow(db->file(), def, row, "test");
    // The second column is collected in visiting order, so the comparison below checks the order
    // of the rows as well as their contents. A null is formatted as \N.
    second.push_back(FormatValue(def.columns[1], v[1]));
  });
  EXPECT_EQ(moved, 2);
  // row3 and row5 live on other pages; they are met in their home slot.
  EXPECT_EQ(second, (std::vector<std::string>{"\\N", "row2col3", "row3col3", "row4col2", "row5col2", "row6col2",
                                              "\\N"}));

  auto del = Database::Open(Jet4Fixture("delTestV2000.mdb"), "");
  EXPECT_EQ(del->CountRows(del->LoadTable("Table")), 2u);
}

TEST(ReaderTableDef, KeepsColumnNumbersOfDeletedColumnsAndIndexDefinitions) {
  auto db = Database::Open(Jet4Fixture("delColTestV2000.mdb"), "");
  TableDef def = db->LoadTable("Table1");
  std::vector<std::string> names;
  std::set<std::uint16_t> numbers;
  // Names and types are kept in definition order, while the numbers go into a sorted set whose
  // last element is the highest one in use.
  for (const auto& c : def.columns) {
    names.push_back(c.name + ":" + ColumnTypeName(c.type));
    numbers.insert(c.number);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"id:long", "id2:long", "data:text", "data2:text"}));
  // Deleted columns leave gaps in the numbering that rows still follow.
  EXPECT_GT(*numbers.rbegin(), 3);
  EXPECT_GE(def.maxColumns, *numbers.rbegin());

  auto idx = Database::Open(Jet4Fixture("indexTestV2000.mdb"), "");
  bool sawPrimary = false;
  for (const auto& t : idx->UserTables()) {
    TableDef d = idx->LoadTable(t.tablePage());
    for (const auto& li : d.logicalIndexes) {
      // An assertion rather than an expectation, because the next line indexes realIndexes with
      // this value.
      ASSERT_LT(li.realIndex, d.realIndexes.size()) << t.name << " " << li.name;
      const RealIndex& ri = d.realIndexes[li.realIndex];
      EXPECT_FALSE(ri.columns.empty()) << li.name;
      for (const auto& ic : ri.columns) {
        // An index refers to its columns by column number, not by position in def.columns; the two
        // differ once a column has been deleted.
        EXPECT_TRUE(std::any_of(d.columns.begin(), d.columns.end(), [&](const Column& c) { return c.number == ic.column; }))
            << li.name;
      }
      EXPECT_GT(ri.firstPage, 0u);
      if (li.type == kIndexTypePrimary) sawPrimary = true;
    }
  }
  EXPECT_TRUE(sawPrimary);
}

TEST(ReaderTableDef, ReadsIndexFlagsAndLogicalIndexTypes) {
  auto db = Database::Open(Jet4Fixture("testIndexPropertiesV2000.mdb"), "");
  struct Case {
    std::string table, index;
    std::uint8_t type;
    bool unique, ignoreNulls, required;
    std::size_t columns;
  };
  // Each of the three flags occurs both set and clear, so a reader that mixed up the bits or
  // reported one of them constantly would fail. The two-column cases check that the key's column
  // list is read to its end.
  for (const Case& c : {Case{"TableIgnoreNulls1", "PrimaryKey", kIndexTypePrimary, true, false, true, 1},
                        Case{"TableIgnoreNulls1", "DataIndex", 0, false, true, false, 1},
                        Case{"TableIgnoreNulls2", "DataIndex", 0, false, true, false, 2},
                        Case{"TableUnique1_temp", "DataIndex", 0, true, false, false, 1},
                        Case{"TableUnique2_temp", "DataIndex", 0, true, false, false, 2}}) {
    TableDef def = db->LoadTable(c.table);
    // The name and type belong to the logical index, the flags and key columns to the real index
    // it points at, so the lookup goes by name first and then through realIndex.
    auto li = std::find_if(def.logicalIndexes.begin(), def.logicalIndexes.end(),
                           [&](const LogicalIndex& l) { return l.name == c.index; });
    ASSERT_NE(li, def.logicalIndexes.end()) << c.table << " " << c.index;
    const RealIndex& ri = def.realIndexes.at(li->realIndex);
    std::string label = c.table + " " + c.index;
    EXPECT_EQ(li->type, c.type) << label;
    EXPECT_EQ((ri.flags & kIndexUniqueFlag) != 0, c.unique) << label;
    EXPECT_EQ((ri.flags & kIndexIgnoreNullsFlag) != 0, c.ignoreNulls) << label;
    EXPECT_EQ((ri.flags & kIndexRequiredFlag) != 0, c.required) << label;
    EXPECT_EQ(ri.columns.size(), c.columns) << label;
    for (const auto& ic : ri.columns) EXPECT_TRUE(ic.ascending) << label;
  }
}

TEST(ReaderTableDef, FollowsContinuationPages) {
  auto db = Database::Open(Jet4Fixture("test2V2000.mdb"), "");
  TableDef def = db->LoadTable("MSP_PROJECTS");
  // The definition spans two pages, so reading it means joining them before the columns are
  // parsed.
  EXPECT_EQ(def.pages.size(), 2u);
  // 74 columns as mdb-export lists them; the later names sit on the continuation page.
  ASSERT_EQ(def.columns.size(), 74u);
  EXPECT_EQ(def.columns.front().name, "PROJ_ID");
  // The last two names are checked because a wrong join of the pages would shift or garble the end
  // of the name list first.
  EXPECT_EQ(def.columns[72].name, "PROJ_CHECKEDOUTDATE");
  EXPECT_EQ(def.columns[73].name, "RESERVED_BINARY_DATA");
}

TEST(ReaderTableDef, ReadsTheLongValueColumnsUsageMaps) {
  struct Case {
    const char* fixture;
    const char* table;
    std::size_t maps;
    ColumnUsageMap first;
  };
  // Each expected entry is a column number followed by two row pointers, written as page and row.
  // For MSP_PROJECTS, column 2 has its owned-pages map in row 2 of page 0x10 and its free-pages
  // map in row 3 of the same page. MSysACEs covers a table with no entries.
  for (const Case& c : {Case{"test2V2000.mdb", "MSP_PROJECTS", 10, {2, {0x10, 2}, {0x10, 3}}},
                        Case{"testV2000.mdb", "MSysObjects", 7, {9, {6, 4}, {6, 5}}},
                        Case{"delTestV2000.mdb", "MSysObjects", 7, {9, {6, 4}, {6, 5}}},
                        Case{"testV2000.mdb", "MSysACEs", 0, {}}}) {
    const std::string label = std::string(c.fixture) + " " + c.table;
    auto db = Database::Open(Jet4Fixture(c.fixture), "");
    TableDef def = db->LoadTable(c.table);
    // The list of maps must reach its end marker with no bytes left over, otherwise the entries
    // were read out of step.
    EXPECT_TRUE(def.columnMapsEnded) << label;
    EXPECT_TRUE(def.trailing.empty()) << label;
    EXPECT_GE(def.bytes.size(), def.length) << label;
    ASSERT_EQ(def.columnMaps.size(), c.maps) << label;
    // front() must not be called on an empty list.
    if (c.maps == 0) continue;
    EXPECT_EQ(def.columnMaps.front().column, c.first.column) << label;
    EXPECT_EQ(def.columnMaps.front().ownedPages, c.first.ownedPages) << label;
    EXPECT_EQ(def.columnMaps.front().freePages, c.first.freePages) << label;
    // Every entry names a memo or OLE column of the table.
    for (const ColumnUsageMap& m : def.columnMaps) {
      // The entry holds a column number, so it is matched against number and not used as a
      // position.
      auto col = std::find_if(def.columns.begin(), def.columns.end(),
                              [&](const Column& k) { return k.number == m.column; });
      ASSERT_NE(col, def.columns.end()) << label << " column " << m.column;
      EXPECT_TRUE(col->isLongValue()) << label << " column " << m.column;
    }
  }
}

TEST(ReaderText, DecodesUncompressedAndCompressedUnicode) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Text without the FF FE mark is plain UTF-16, low byte first: 2D 4E is U+4E2D. After the mark,
  // characters take one byte each until a zero byte switches to two-byte form, and the next zero
  // switches back. In the mixed case 'a' is one byte, 0 switches, 2D 4E is one character, 0
  // switches back and 'b' is one byte again. In the surrogate case D83D and DE00 join to U+1F600,
  // which takes four bytes in UTF-8.
  for (const Case& c : {
           Case{{'a', 0, 'b', 0}, "ab"},
           Case{{0x2D, 0x4E, 0x87, 0x65}, "\xE4\xB8\xAD\xE6\x96\x87"},         // 中文
           Case{{0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},                          // all one-byte
           Case{{0xFF, 0xFE, 'a', 0, 0x2D, 0x4E, 0, 'b'}, "a\xE4\xB8\xAD" "b"},  // switch and back
           Case{{0xFF, 0xFE, 0xE9}, "\xC3\xA9"},                               // é: Latin-1 range
           Case{{0xFF, 0xFE}, ""},
           Case{{0xFF, 0xFE, 0, 0x41}, ""},  // a dangling half character is dropped
           Case{{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // surrogate pair
       }) {
    EXPECT_EQ(DecodeText(c.bytes), c.text);
  }
}

// A two-column table definition for rows made by hand: a fixed long and a variable text.
TableDef SmallTable() {
  // The column numbers, 0 and 1, are also the bit positions in a row's null mask. The text column
  // has varIndex 0, so it uses the first entry of the row's variable offset table. Fields not set
  // here keep their defaults.
  TableDef def;
  Column id;
  id.name = "id";
  id.type = ColumnType::Long;
  id.number = 0;
  id.flags = kColumnFixedFlag;
  id.length = 4;
  Column name;
  name.name = "name";
  name.type = ColumnType::Text;
  name.number = 1;
  name.varIndex = 0;
  def.columns = {id, name};
  def.varColumnCount = 1;
  return def;
}

TEST(ReaderRows, SplitsHandMadeRowsAndRefusesBadOnes) {
  TableDef def = SmallTable();
  // [cols=2][id=7][ "hi" UTF-16 ][eod=10][var0=6][varcount=1][mask=0b11]
  std::vector<std::uint8_t> good{2, 0, 7, 0, 0, 0, 'h', 0, 'i', 0, 10, 0, 6, 0, 1, 0, 0x03};
  // Offsets count from the start of the row: the column count takes bytes 0 to 1, id bytes 2 to 5
  // and the text bytes 6 to 9. The text therefore starts at var0 = 6 and ends at eod = 10. Both
  // mask bits are set, so both fields are present.
  std::vector<RawField> f = SplitRow(def, good, "row");
  ASSERT_TRUE(f[0].present && f[1].present);
  EXPECT_EQ(DecodeText(f[1].data), "hi");

  // A row written before "name" was added: one column, no variable entries.
  std::vector<std::uint8_t> older{1, 0, 7, 0, 0, 0, 6, 0, 0, 0, 0x01};
  // The row records one column, so column number 1 lies beyond what it stores and must come back
  // as absent instead of being read from whatever bytes follow.
  f = SplitRow(def, older, "row");
  EXPECT_TRUE(f[0].present);
  EXPECT_FALSE(f[1].present);

  struct Bad {
    std::vector<std::uint8_t> row;
    std::string why;
  };
  // Each row breaks one rule: there is no room for the column count; 200 columns would need a
  // 25-byte mask in a 3-byte row; the data end of 90 lies beyond a 17-byte row; 60 variable
  // entries need 120 bytes of offsets. All must be refused before any field is read.
  for (const Bad& b : {Bad{{}, "runs past"},
                       Bad{{200, 0, 1}, "null mask"},
                       Bad{{2, 0, 7, 0, 0, 0, 'h', 0, 'i', 0, 90, 0, 6, 0, 1, 0, 0x03}, "outside the row data"},
                       Bad{{2, 0, 7, 0, 0, 0, 'h', 0, 'i', 0, 10, 0, 6, 0, 60, 0, 0x03}, "does not fit"},
                       Bad{{2, 0, 7, 0, 0, 0x03}, "variable-length"}}) {
    try {
      SplitRow(def, b.row, "row on page 9 row 1");
      // Reached only if SplitRow accepted the row.
      ADD_FAILURE() << "accepted: " << b.why;
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
      EXPECT_NE(std::string(e.what()).find(b.why), std::string::npos) << e.what();
      // The caller's description of the row must appear in the message, since SplitRow itself sees
      // only bytes and can't tell where they came from.
      EXPECT_NE(std::string(e.what()).find("row on page 9 row 1"), std::string::npos) << e.what();
    }
  }
}

// A Boolean keeps its value in the null mask and takes no row bytes, even
// where its descriptor records a length of 1: in a table whose only fixed
// column is a Boolean, Access starts the variable data right after the
// column count (seen in a real database that every outside reader reads).
TEST(ReaderRows, ABooleanTakesNoBytesOfTheFixedArea) {
  // The column keeps its fixed flag and number 0 from SmallTable; only the type and the recorded
  // length change. That length of 1 is the trap: it must not reserve a byte.
  TableDef def = SmallTable();
  def.columns[0].name = "flag";
  def.columns[0].type = ColumnType::Boolean;
  def.columns[0].length = 1;
  def.maxColumns = 2;
  // [cols=2][ "hi" UTF-16 ][eod=6][var0=2][varcount=1][mask=0b11: flag true, name present]
  const std::vector<std::uint8_t> row{2, 0, 'h', 0, 'i', 0, 6, 0, 2, 0, 1, 0, 0x03};
  // Here the text starts at offset 2, directly after the column count. Counting one byte for the
  // Boolean would put the end of the fixed area at 3, past the start of the text, and a sound row
  // would be refused or misread.
  std::vector<RawField> split = SplitRow(def, row, "row");
  EXPECT_EQ(DecodeText(split[1].data), "hi");
  std::vector<RawField> fields;
  // SplitRowFields returns its complaint as text, empty on success, where SplitRow throws. It is
  // called with the definition and with a frame shape made from it, and both forms must accept the
  // row.
  EXPECT_EQ(SplitRowFields(def, row, fields), "");
  EXPECT_EQ(SplitRowFields(RowFrameShape(def), row, fields), "");
  EXPECT_EQ(DecodeText(fields[1].data), "hi");
}

// The fixtures hold memo values of all three storage forms; the external
// comparison checks their contents, this checks the forms are all met.
TEST(ReaderLongValue, FixturesCoverInlineSingleRowAndChainedValues) {
  std::set<LongValueKind> kinds;
  for (const std::string& fixture : testing::AllJet4Fixtures()) {
    auto db = Database::Open(Jet4Fixture(fixture), testing::PasswordOf(fixture));
    // The catalog's own list is walked instead of UserTables, so long values in system tables
    // count too.
    for (const auto& t : db->catalog().Tables()) {
      TableDef def = db->LoadTable(t.tablePage());
      db->ForEachRow(def, [&](const RowLocation&, Bytes row) {
        std::vector<RawField> f = SplitRow(def, row, "test");
        for (std::size_t i = 0; i < f.size(); ++i) {
          if (!def.columns[i].isLongValue() || !f[i].present) continue;
          LongValueRef ref = ParseLongValueRef(f[i].data, "test");
          kinds.insert(ref.kind);
          // Whatever the storage form, the bytes gathered must add up to the length recorded in
          // the reference.
          EXPECT_EQ(ReadLongValue(db->file(), f[i].data, "test").size(), ref.length);
        }
      });
    }
  }
  EXPECT_EQ(kinds.size(), 3u);
}

// Where the first link of MSP_PROJECTS' chained memo (22970 bytes) lives.
std::uint64_t FirstChainLinkOffset(const std::string& path, RowPointer& first) {
  // The database is local to this function, so it is closed by the time the caller patches the
  // file.
  auto db = Database::Open(path, "");
  TableDef def = db->LoadTable("MSP_PROJECTS");
  std::optional<LongValueRef> chain;
  db->ForEachRow(def, [&](const RowLocation&, Bytes row) {
    std::vector<RawField> f = SplitRow(def, row, "test");
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (!def.columns[i].isLongValue() || !f[i].present) continue;
      LongValueRef ref = ParseLongValueRef(f[i].data, "test");
      // A later match replaces an earlier one, so the last chained value met is used.
      if (ref.kind == LongValueKind::Chain) chain = ref;
    }
  });
  if (!chain) throw std::runtime_error("no chained value");
  first = chain->first;
  DataPage page(db->file().Read(first.page));
  // A slot's start counts from the beginning of its page. With 4096-byte pages, a slot starting at
  // 3000 on page 5 lies at 5 * 4096 + 3000 = 23480 in the file.
  return std::uint64_t{first.page} * kPageSize + page.slot(first.row).start;
}

// Overwrites the next-link pointer at the start of a chain's first row, then reads the table. Each
// bad pointer must end in a Corrupt error that names the problem.
TEST(ReaderLongValue, BrokenChainsAreCorruptNotEndless) {
  struct Case {
    std::string name;
    std::function<std::uint32_t(RowPointer)> next;  // what the first link points at
    std::string why;
  };
  // A raw pointer holds the page in its upper 24 bits and the row in the low byte: 0x00000200 is
  // page 2, row 0, and 0x00FFFF00 is page 65535. Zero ends the chain, so the value comes out
  // shorter than its recorded length.
  for (const Case& c : {Case{"loop", [](RowPointer self) { return self.raw(); }, "loops"},
                        Case{"cut", [](RowPointer) { return 0u; }, "short"},
                        Case{"outside", [](RowPointer) { return 0x00FFFF00u; }, "outside the file"},
                        Case{"definition page", [](RowPointer) { return 0x00000200u; }, "not a data page"}}) {
    ScratchDir dir;
    std::string path = dir.Copy("test2V2000.mdb");
    RowPointer first;
    // The offset has to be found while the chain is still intact.
    std::uint64_t at = FirstChainLinkOffset(path, first);
    std::uint32_t next = c.next(first);
    // The pointer is stored low byte first, so 0x00000200 is written as 00 02 00 00.
    testing::PatchBytes(path, at, {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
                                   static_cast<std::uint8_t>(next >> 16), static_cast<std::uint8_t>(next >> 24)});
    auto db = Database::Open(path, "");
    try {
      db->ForEachRecord(db->LoadTable("MSP_PROJECTS"), [](const std::vector<Value>&) {});
      ADD_FAILURE() << c.name << ": read";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Damage in the structures this layer reads gives an error naming it.
TEST(ReaderDamage, DamagedStructuresAreReportedByName) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> damage;
    std::string why;
  };
  // Gives the four bytes of v as the file stores them, lowest first.
  auto u32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  // The catalog's definition starts on page 2, with the number of its continuation page at offset
  // 4 and its column count at offset 45, where FF 7F reads as 32767. Cutting the file to three
  // pages keeps that definition but loses pages that it leads to.
  std::vector<Case> cases{
      {"catalog definition continues into itself",
       [&](const std::string& p) { testing::PatchBytes(p, 2 * kPageSize + 4, u32(2)); }, "loops"},
      {"catalog definition continues into a data page",
       [&](const std::string& p) { testing::PatchBytes(p, 2 * kPageSize + 4, u32(1)); }, "not a table definition"},
      {"catalog column count beyond the definition",
       [&](const std::string& p) { testing::PatchBytes(p, 2 * kPageSize + 45, {0xFF, 0x7F}); }, "do not fit"},
      {"file cut to three pages",
       [&](const std::string& p) { std::filesystem::resize_file(p, 3 * kPageSize); }, "outside the file"},
      {"global usage map of unknown type",
       [&](const std::string& p) {
         auto db = PageFile::Open(p);
         DataPage page(db->Read(1));
         // The global usage map is row 0 of page 1, and its first byte is the map type. The offset
         // is worked out before the file is closed and patched.
         std::uint64_t at = kPageSize + page.slot(0).start;
         db.reset();
         testing::PatchBytes(p, at, {0x07});
       },
       "unknown map type"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no damage carries over to the next one.
    ScratchDir dir;
    std::string path = dir.Copy("indexTestV2000.mdb");
    c.damage(path);
    try {
      // The damage may show on opening, while rows are read or only when the free pages are
      // listed, so all three steps run inside the try.
      auto db = Database::Open(path, "");
      testing::ReadEverything(*db);
      db->FreePages();
      ADD_FAILURE() << c.name << ": read";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace jet
