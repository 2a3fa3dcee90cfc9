#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "tests/support/shell_command.h"
#include "jet/table/catalog.h"
#include "jet/check/checker.h"
#include "jet/compact/compact_plan.h"
#include "jet/compact/compactor.h"
#include "jet/engine/connection_string.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/engine/jet_engine.h"
#include "jet/page/long_value.h"
#include "jet/table/row.h"
#include "jet/page/usage_map.h"

namespace jet {
namespace {

using namespace jet::testing;
using test_support::RunCommand;
using test_support::ShellQuote;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Ids of tables, by name; the compactor renumbers tables with their pages.
std::map<std::string, std::int64_t> TableIds(const fs::path& db, const std::string& password) {
  std::map<std::string, std::int64_t> ids;
  auto open = Database::Open(db.string(), password);
  for (const CatalogEntry& e : open->catalog().Tables()) ids[e.name] = e.id;
  return ids;
}

// mdb-export of one table, rows sorted, with the source's table ids replaced by the copy's
// in the columns that hold them; binary values in hex so that every record
// is one line.
std::string ExportTable(const fs::path& db, const std::string& table,
                        const std::map<std::int64_t, std::int64_t>& idMap) {
  const std::vector<std::string> lines = Lines(RunCommand("mdb-export -b hex " + ShellQuote(db.string()) + " " + ShellQuote(table)));
  if (lines.empty()) return "";
  std::vector<std::string> wanted;
  if (table == "MSysObjects") wanted = {"Id", "ParentId"};
  if (table == "MSysACEs") wanted = {"ObjectId"};
  // The id columns come first in both tables, before any quoted field.
  std::vector<std::size_t> idFields;
  std::vector<std::string> header;
  std::istringstream in(lines[0]);
  for (std::string name; std::getline(in, name, ',');) header.push_back(name);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (std::find(wanted.begin(), wanted.end(), header[i]) != wanted.end()) idFields.push_back(i);
  }
  // Rows are compared as a sorted list: readers list overflow rows where
  // their data lies, and the compactor brings that data back into place.
  std::vector<std::string> rows;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    const std::size_t leading = idFields.empty() ? 0 : idFields.back() + 1;
    for (std::size_t i = 0; i < leading; ++i) {
      const std::size_t comma = lines[l].find(',', from);
      fields.push_back(lines[l].substr(from, comma - from));
      from = comma == std::string::npos ? lines[l].size() : comma + 1;
    }
    for (std::size_t i : idFields) {
      if (fields[i].empty() || fields[i].find_first_not_of("-0123456789") != std::string::npos) continue;
      auto it = idMap.find(std::stoll(fields[i]));
      if (it != idMap.end()) fields[i] = std::to_string(it->second);
    }
    std::string line;
    for (const std::string& f : fields) line += f + ",";
    rows.push_back(line + lines[l].substr(std::min(from, lines[l].size())));
  }
  std::sort(rows.begin(), rows.end());
  std::string out = lines[0] + "\n";
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

std::string IdMapArgument(const std::map<std::int64_t, std::int64_t>& idMap) {
  std::string out;
  for (const auto& [from, to] : idMap) out += std::to_string(from) + "=" + std::to_string(to) + ",";
  return out;
}

// Compacts a database and maps its table ids through the renumbering.
class CompactTest : public ::testing::Test {
 protected:
  void Compact(const fs::path& source, const std::string& password) {
    source_ = source;
    output_ = dir_ / "compacted.mdb";
    password_ = password;
    JetEngine().CompactDatabase(BuildConnectionString(source_.string(), password_),
                                BuildConnectionString(output_.string(), password_));
    const auto before = TableIds(source_, password_);
    const auto after = TableIds(output_, password_);
    for (const auto& [name, id] : before) {
      ASSERT_EQ(after.count(name), 1u) << name;
      idMap_[id] = after.at(name);
    }
  }

  std::string MdbReaderDump(const fs::path& db, const std::map<std::int64_t, std::int64_t>& idMap) {
    return RunCommand("TZ=UTC JETUTIL_PASSWORD=" + ShellQuote(password_) + " node " +
                      ShellQuote(std::string(JET_READERS_DIR) + "/../compact/compact_dump.mjs") + " " +
                      ShellQuote(db.string()) + " " + ShellQuote(IdMapArgument(idMap)));
  }

  ScratchDir dir_;
  fs::path source_, output_;
  std::string password_;
  std::map<std::int64_t, std::int64_t> idMap_;
};

class CompactExternal : public CompactTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Compact(Jet4Fixtures() / GetParam(), FixturePassword(GetParam())); }
};

// jet-inflate's output is a database the other readers accept, with many
// rows, deleted rows and free pages; its copy is sound, smaller, and read the same.
struct InflatedCase {
  std::string fixture;
  std::string table;
  std::string factor;
  bool onlyThisTable = false;  // grow just `table`, not every table
  // Free pages the copy keeps: a full index of nearly equal keys whose
  // entries no longer fit their pages once rows move is laid out again and
  // leaves the pages it no longer needs free.
  std::size_t freeAfter = 0;
};

void PrintTo(const InflatedCase& c, std::ostream* os) { *os << c.fixture << " " << c.table << " x" << c.factor; }

class CompactInflated : public CompactTest, public ::testing::WithParamInterface<InflatedCase> {};

#ifdef JET_INFLATE_PATH
TEST_P(CompactInflated, InflatedDatabaseIsReadAlikeAndShrinks) {
  const InflatedCase& c = GetParam();
  const fs::path inflated = dir_ / "inflated.mdb";
  RunCommand(ShellQuote(JET_INFLATE_PATH) + " " + ShellQuote((Jet4Fixtures() / c.fixture).string()) + " " +
             ShellQuote(inflated.string()) + " " + c.factor + (c.onlyThisTable ? " " + ShellQuote(c.table) : ""));
  auto db = Database::Open(inflated.string(), "");
  EXPECT_TRUE(CheckDatabase(db->file()).clean());
  const auto table = db->catalog().FindTable(c.table);
  ASSERT_TRUE(table);
  const std::uint64_t rows = db->CountRows(db->LoadTable(table->tablePage()));
  EXPECT_GT(rows, 10000u);
  EXPECT_GT(db->FreePages().pages().size(), 50u);
  db.reset();
  // mdb-export: a header line, then one line per live row.
  EXPECT_EQ(Lines(RunCommand("mdb-export " + ShellQuote(inflated.string()) + " " + ShellQuote(c.table))).size(), rows + 1);

  ASSERT_NO_FATAL_FAILURE(Compact(inflated, ""));
  EXPECT_LT(fs::file_size(output_), fs::file_size(inflated));
  auto copy = Database::Open(output_.string(), "");
  const CheckReport report = CheckDatabase(copy->file(), {.strict = true});
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  EXPECT_EQ(copy->FreePages().pages().size(), c.freeAfter);
  EXPECT_EQ(ExportTable(output_, c.table, {}), ExportTable(inflated, c.table, {}));
#ifdef JETUTIL_PATH
  EXPECT_EQ(RunCommand(ShellQuote(JETUTIL_PATH) + " dump " + ShellQuote(output_.string()) + " " + ShellQuote(c.table)),
            RunCommand(ShellQuote(JETUTIL_PATH) + " dump " + ShellQuote(inflated.string()) + " " + ShellQuote(c.table)));
#endif
  if (fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    EXPECT_EQ(MdbReaderDump(output_, {}), MdbReaderDump(inflated, idMap_));
  }
}

// fixedTextTestV2000's users grown fourfold: its one-character and datetime
// indexes hold nearly equal keys on pages packed full by prefix sharing.
INSTANTIATE_TEST_SUITE_P(Jet4, CompactInflated,
                         ::testing::Values(InflatedCase{"delTestV2000.mdb", "Table", "3"},
                                           InflatedCase{"fixedTextTestV2000.mdb", "users", "4", true, 2}),
                         [](const auto& info) { return TestName(info.param.fixture); });
#endif

// Pages of a copy being crafted: read once from the file, edited, then
// written back (pages past the end are appended).
class PageEdits {
 public:
  using PageBytes = std::array<std::uint8_t, kPageSize>;
  explicit PageEdits(PageFile& file) : file_(file) {}
  PageBytes& operator[](std::uint32_t page) {
    auto it = pages_.find(page);
    if (it == pages_.end()) it = pages_.emplace(page, file_.Read(page)->bytes).first;
    return it->second;
  }
  void Add(std::uint32_t page, const PageBytes& bytes) { pages_[page] = bytes; }
  // Sets or clears one page's bit in the inline usage map at mapRow.
  void SetMapBit(RowPointer mapRow, std::uint32_t page, bool on) {
    const UsageMap map = UsageMap::Read(file_, mapRow);
    ASSERT_EQ(map.kind(), kUsageMapInline);
    ASSERT_GE(page, map.startPage());
    const RowSlot slot = DataPage(file_.Read(mapRow.page)).slot(mapRow.row);
    const std::size_t at = slot.start + kUsageMapBitmapOffset + (page - map.startPage()) / 8;
    ASSERT_LT(at, slot.end);
    const auto mask = static_cast<std::uint8_t>(1u << ((page - map.startPage()) % 8));
    std::uint8_t& b = (*this)[mapRow.page][at];
    b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
  }
  void WriteTo(const fs::path& path) const {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [page, bytes] : pages_) {
      f.seekp(static_cast<std::streamoff>(std::uint64_t{page} * kPageSize));
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

 private:
  PageFile& file_;
  std::map<std::uint32_t, PageBytes> pages_;
};

// A property list ("MR2", then blocks of a 4-byte length and a 2-byte type,
// the first the list of names) grown to about `size` bytes by one more name
// that no property uses, so that every reader finds the same properties.
std::vector<std::uint8_t> GrowPropertyList(Bytes list, std::size_t size) {
  std::vector<std::uint8_t> out(list.begin(), list.end());
  EXPECT_GT(out.size(), 10u);
  EXPECT_EQ(U16(list, 8, "properties"), 0x80);
  EXPECT_LT(out.size() + 2, size);
  if (out.size() <= 10 || out.size() + 2 >= size) return out;
  const std::uint32_t names = U32(list, 4, "properties");
  std::size_t extra = size - out.size() - 2;
  extra -= extra % 2;  // a UTF-16 name
  std::vector<std::uint8_t> name(2 + extra);
  PutU16(name, 0, static_cast<std::uint16_t>(extra));
  for (std::size_t i = 0; i < extra; i += 2) name[2 + i] = 'x';
  out.insert(out.begin() + 4 + names, name.begin(), name.end());
  PutU32(out, 4, static_cast<std::uint32_t>(names + name.size()));
  return out;
}

// Moves the four LvProp values of delTestV2000's catalog to two new
// long-value pages, each holding one value grown to about 2100 bytes and
// one to about 1900. In order of reference they run 2100, 2100, 1900, 1900:
// packed in that order, as the compactor packs a column, they would need
// three pages.
void SpreadCatalogLongValues(const fs::path& path) {
  auto db = Database::Open(path.string(), "");
  PageFile& file = db->file();
  ASSERT_EQ(db->header().encodingKey(), 0u);
  const TableDef def = db->LoadTable(kCatalogPage);
  std::size_t column = 0;
  while (column < def.columns.size() && def.columns[column].name != "LvProp") ++column;
  ASSERT_LT(column, def.columns.size());
  const auto maps = std::find_if(def.columnMaps.begin(), def.columnMaps.end(),
                                 [&](const ColumnUsageMap& m) { return m.column == def.columns[column].number; });
  ASSERT_NE(maps, def.columnMaps.end());

  struct Reference {
    std::uint32_t page;     // of the catalog row
    std::size_t offset;     // of the field in that page
    RowPointer stored;      // the value's row
  };
  std::vector<Reference> references;
  ForEachLiveRow(file, def, [&](const RowLocation& at, Bytes row) {
    const std::vector<RawField> fields = SplitRow(def, row, "catalog");
    const RawField& f = fields[column];
    if (!f.present || f.data.size() != kLongValueHeaderSize) return;
    const LongValueRef ref = ParseLongValueRef(f.data, "catalog");
    if (ref.kind != LongValueKind::SingleRow) return;
    const std::size_t start = DataPage(file.Read(at.data.page)).slot(at.data.row).start;
    references.push_back({at.data.page, start + static_cast<std::size_t>(f.data.data() - row.data()), ref.first});
  });
  ASSERT_EQ(references.size(), 4u);
  const std::uint32_t oldPage = references[0].stored.page;
  for (const Reference& r : references) ASSERT_EQ(r.stored.page, oldPage);

  const std::uint32_t first = file.pageCount();
  const struct {
    std::size_t size;
    RowPointer to;
  } moved[4] = {{2100, {first, 0}}, {2100, {first + 1, 0}}, {1900, {first + 1, 1}}, {1900, {first, 1}}};
  PageEdits edits(file);
  std::vector<std::vector<std::uint8_t>> values;
  for (std::size_t i = 0; i < 4; ++i) {
    PageRef holder;
    values.push_back(GrowPropertyList(ReadRowAt(file, references[i].stored, holder, "LvProp"), moved[i].size));
  }
  for (std::uint32_t page : {first, first + 1}) {
    PageEdits::PageBytes bytes{};
    // Type, "LVAL" and the bytes after it as the old long-value page has them.
    const PageRef old = file.Read(oldPage);
    std::copy(old->bytes.begin(), old->bytes.begin() + kDataPageRowCountOffset, bytes.begin());
    std::vector<Bytes> rows(2);
    for (std::size_t i = 0; i < 4; ++i) {
      if (moved[i].to.page == page) rows[moved[i].to.row] = values[i];
    }
    LayDataPageRows(bytes, rows);
    edits.Add(page, bytes);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    PageEdits::PageBytes& catalog = edits[references[i].page];
    PutU32(catalog, references[i].offset, static_cast<std::uint32_t>(values[i].size()) | kLongValueSingleRowFlag);
    PutU32(catalog, references[i].offset + kLongValueRowPointerOffset, moved[i].to.raw());
    PageEdits::PageBytes& stored = edits[oldPage];
    const std::size_t slot = kDataPageRowTableOffset + 2 * references[i].stored.row;
    PutU16(stored, slot, static_cast<std::uint16_t>(U16(Bytes(stored), slot, "slot") | kRowDeletedFlag));
  }
  // The column's maps follow its values; the page they left is free.
  for (std::uint32_t page : {first, first + 1}) {
    edits.SetMapBit(maps->ownedPages, page, true);
    edits.SetMapBit(kGlobalUsageMap, page, false);
  }
  edits.SetMapBit(maps->ownedPages, oldPage, false);
  edits.SetMapBit(maps->freePages, oldPage, false);
  edits.SetMapBit(kGlobalUsageMap, oldPage, true);
  db.reset();
  edits.WriteTo(path);
}

// Long values that repacking would spread over more pages than the source
// gives them stay where they are: the copy is still exact for other readers.
TEST_F(CompactTest, LongValuesThatWouldNotPackAreKeptPageForPage) {
  const fs::path source = dir_ / "spread.mdb";
  fs::copy_file(Jet4Fixtures() / "delTestV2000.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_NO_FATAL_FAILURE(SpreadCatalogLongValues(source));
  {
    auto db = Database::Open(source.string(), "");
    for (const Finding& f : CheckDatabase(db->file()).findings) ADD_FAILURE() << "source: " << f.Text();
    ASSERT_FALSE(PlanCompaction(*db).longValuesPacked) << "the values no longer defeat repacking";
  }

  ASSERT_NO_FATAL_FAILURE(Compact(source, ""));
  {
    auto copy = Database::Open(output_.string(), "");
    for (const Finding& f : CheckDatabase(copy->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
  }
  const std::string tables = RunCommand("mdb-tables -S -1 " + ShellQuote(source.string()));
  for (const std::string& table : Lines(tables)) {
    EXPECT_EQ(ExportTable(output_, table, {}), ExportTable(source, table, idMap_)) << "mdbtools: " << table;
  }
  const fs::path twice = dir_ / "twice.mdb";
  jet::Compact({output_.string(), "", twice.string(), ""});
  EXPECT_TRUE(ReadAll(twice) == ReadAll(output_)) << "a second compaction changed the file";
}

// mdbtools and mdb-reader read the same tables, system tables included, with
// the same rows from the source and from the copy; table ids are compared
// through the renumbering.
TEST_P(CompactExternal, BothReadersReadTheSameRows) {
  const std::string tables = RunCommand("mdb-tables -S -1 " + ShellQuote(source_.string()));
  EXPECT_EQ(RunCommand("mdb-tables -S -1 " + ShellQuote(output_.string())), tables);
  for (const std::string& table : Lines(tables)) {
    EXPECT_EQ(ExportTable(output_, table, {}), ExportTable(source_, table, idMap_)) << "mdbtools: " << table;
  }
  if (!fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    GTEST_SKIP() << "mdb-reader is not installed (scripts/install-deps.sh test)";
  }
  // mdb-reader refuses some system tables (column types it does not know);
  // the dump names them, so the copy must be refused exactly where the source is.
  const std::string before = MdbReaderDump(source_, idMap_);
  EXPECT_NE(before.find("MSysObjects\t#table"), std::string::npos);
  EXPECT_EQ(MdbReaderDump(output_, {}), before) << "mdb-reader";
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactExternal, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });
// Databases made on Chinese Windows: every text column in sort order 2052.
INSTANTIATE_TEST_SUITE_P(Jet4Cn, CompactExternal,
                         ::testing::Values("../jet4-cn/book-catalog.mdb", "../jet4-cn/northwind.mdb",
                                           "../jet4-cn/person.mdb"),
                         [](const auto& info) { return TestName(fs::path(info.param).stem().string()); });

}  // namespace
}  // namespace jet
