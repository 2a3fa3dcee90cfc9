// Usage maps through compaction and repair: every map of the copy describes
// the copy, whatever shape the source's global map had, and a damaged map
// is rebuilt from the pages; free pages at the end are no damage, and row
// counts left stale are written true.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/repair/repair_report.h"
#include "jet/table/row.h"
#include "jet/table/table_def.h"
#include "jet/page/usage_map.h"
#include "jet/table/value_text.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

using namespace jet::testing;
using test_support::RunCommand;
using test_support::ShellQuote;

fs::path CnFixtures() { return fs::path(FIXTURES_DIR) / "jet4-cn"; }

using PageBytes = std::array<std::uint8_t, kPageSize>;

PageBytes ReadPage(const fs::path& file, std::uint32_t page) {
  PageBytes bytes{};
  std::ifstream in(file, std::ios::binary);
  in.seekg(std::streamoff{page} * kPageSize);
  in.read(reinterpret_cast<char*>(bytes.data()), kPageSize);
  return bytes;
}

void WritePage(const fs::path& file, std::uint32_t page, const PageBytes& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(std::streamoff{page} * kPageSize);
  out.write(reinterpret_cast<const char*>(bytes.data()), kPageSize);
}

std::uint32_t PageCountOf(const fs::path& file) { return static_cast<std::uint32_t>(fs::file_size(file) / kPageSize); }

// Where row `row` of a data page starts and ends.
std::pair<std::size_t, std::size_t> RowExtent(const PageBytes& page, std::size_t row) {
  std::size_t end = kPageSize;
  for (std::size_t i = 0;; ++i) {
    const std::size_t start = (page[kDataPageRowTableOffset + 2 * i] | page[kDataPageRowTableOffset + 2 * i + 1] << 8) &
                              kRowOffsetMask;
    if (i == row) return {start, end};
    if (start <= end) end = start;
  }
}

void PutU32At(PageBytes& page, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every row of every table as text, sorted, by table name: what a copy must
// hold of its source (ids aside, which the compaction renumbers).
std::map<std::string, std::multiset<std::string>> RowsByTable(const fs::path& path, bool userOnly) {
  std::map<std::string, std::multiset<std::string>> rows;
  auto db = Database::Open(path.string(), "");
  for (const CatalogEntry& t : userOnly ? db->UserTables() : db->catalog().Tables()) {
    const TableDef def = db->LoadTable(t.tablePage());
    auto& mine = rows[t.name];
    db->ForEachRow(def, [&](const RowLocation&, Bytes bytes) {
      std::string line;
      const std::vector<Value> values = DecodeRow(db->file(), def, bytes, "row");
      for (std::size_t c = 0; c < values.size(); ++c) line += FormatValue(def.columns[c], values[c]) + "\t";
      mine.insert(line);
    });
  }
  return rows;
}

// The copy's maps describe the copy: it passes the strict check, its
// definitions count its rows, page 1's maps list no page, and mdb-export
// reads every table.
void ExpectMapsDescribeCopy(const fs::path& copy) {
  auto db = Database::Open(copy.string(), "");
  for (const Finding& f : CheckDatabase(db->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
  EXPECT_TRUE(db->FreePages().pages().empty());
  const UsageMap second = UsageMap::Read(db->file(), kSecondGlobalUsageMap);
  EXPECT_TRUE(second.pages().empty());
  EXPECT_EQ(second.pagesPastEnd(), 0u);
  for (const CatalogEntry& t : db->catalog().Tables()) {
    const TableDef def = db->LoadTable(t.tablePage());
    EXPECT_EQ(def.rowCount, db->CountRows(def)) << t.name;
  }
  std::istringstream names(RunCommand("mdb-tables -1 " + ShellQuote(copy.string())));
  for (std::string table; std::getline(names, table);) {
    if (table.empty()) continue;
    const int status = std::system(("mdb-export " + ShellQuote(copy.string()) + " " + ShellQuote(table) + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(status, 0) << table;
  }
}

CompactStats CompactInto(const fs::path& source, const fs::path& output) {
  CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = output.string();
  return Compact(options);
}

// Real databases as Access leaves them: free pages at the end, some of them
// all zeros, are no damage; row counts left stale are written true and
// listed, with no row lost.
TEST(CompactMaps, FreeTailIsNoDamage) {
  ScratchDir dir;
  const fs::path source = CnFixtures() / "free-tail.mdb";
  {
    auto db = Database::Open(source.string(), "");
    const CheckReport report = CheckDatabase(db->file());
    for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
    // Its last pages are free, some zeros: what the check must not take for damage.
    const std::uint32_t last = PageCountOf(source) - 1;
    EXPECT_TRUE(db->FreePages().Contains(last));
  }
  const fs::path output = dir / "out.mdb";
  const CompactStats stats = CompactInto(source, output);
  EXPECT_FALSE(stats.repair.repaired());
  ExpectMapsDescribeCopy(output);
  EXPECT_EQ(RowsByTable(output, true), RowsByTable(source, true));
}

TEST(CompactMaps, StaleRowCountsAreWrittenTrue) {
  ScratchDir dir;
  const fs::path source = CnFixtures() / "stale-counts.mdb";
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> stale;  // table -> (recorded, held)
  {
    auto db = Database::Open(source.string(), "");
    for (const CatalogEntry& t : db->catalog().Tables()) {
      const TableDef def = db->LoadTable(t.tablePage());
      const std::uint64_t held = db->CountRows(def);
      if (def.rowCount != held) stale[t.name] = {def.rowCount, held};
    }
    ASSERT_FALSE(stale.empty());
    // Each stale count is reported, and nothing else: a user table's as a
    // finding, a system table's as a note (Access leaves those in sound files).
    const CheckReport report = CheckDatabase(db->file());
    EXPECT_EQ(report.findings.size() + report.notes.size(), stale.size());
    EXPECT_EQ(report.findings.size(), 2u);
    for (const auto* list : {&report.findings, &report.notes}) {
      for (const Finding& f : *list) EXPECT_NE(f.what.find(" rows, its pages hold "), std::string::npos) << f.Text();
    }
  }
  const fs::path output = dir / "out.mdb";
  const CompactStats stats = CompactInto(source, output);
  EXPECT_FALSE(stats.repair.lossy());
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> corrected;
  for (const RepairChange& c : stats.repair.changes) {
    ASSERT_EQ(c.kind, RepairChange::Kind::CorrectedCount) << c.Text();
    corrected[c.table] = {c.recorded, c.found};
  }
  EXPECT_EQ(corrected, stale);
  ExpectMapsDescribeCopy(output);
  EXPECT_EQ(RowsByTable(output, true), RowsByTable(source, true));
}

// A shape of page 1 (its global map, its second map, its header) and what
// the check must say of it. Each source also gets one lossless damage (a
// user table's recorded row count off by one), so that every shape goes
// through repair as well as through the plain compaction.
struct GlobalMapCase {
  const char* name;
  const char* fixture;
  std::function<void(const fs::path&)> shape;
  bool damage = false;  // the shape alone is a finding
};

void PrintTo(const GlobalMapCase& c, std::ostream* os) { *os << c.name; }

// Page 1's global map made a reference map in its own row (69 bytes: the
// kind and 17 slots), slot `n` naming page `slots[n]`.
void MakeReferenceGlobalMap(const fs::path& file, std::vector<std::uint32_t> slots) {
  PageBytes page = ReadPage(file, 1);
  const auto [start, end] = RowExtent(page, 0);
  std::fill(page.begin() + static_cast<std::ptrdiff_t>(start), page.begin() + static_cast<std::ptrdiff_t>(end), 0);
  page[start] = kUsageMapReference;
  for (std::size_t n = 0; n < slots.size(); ++n) PutU32At(page, start + 1 + 4 * n, slots[n]);
  WritePage(file, 1, page);
}

// A map page appended at the end, calling the pages past it free as
// Access's global map does.
std::uint32_t AppendGlobalMapPage(const fs::path& file) {
  const std::uint32_t at = PageCountOf(file);
  PageBytes page{};
  page[0] = kPageUsageMap;
  page[1] = 0x01;
  for (std::uint32_t p = at + 1; p < kPagesPerMapPage; ++p) page[kMapPageBitmapOffset + p / 8] |= 1u << (p % 8);
  std::ofstream(file, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(page.data()), kPageSize);
  return at;
}

// A user table's first data page: a page of rows a broken slot may name.
std::uint32_t SomeDataPage(const fs::path& file) {
  auto db = Database::Open(file.string(), "");
  const TableDef def = db->LoadTable(db->UserTables().front().tablePage());
  return UsageMap::Read(db->file(), def.usedPages).pages().front();
}

const GlobalMapCase kGlobalMapCases[] = {
    {"inline", "compIndexTestV2000.mdb", [](const fs::path&) {}},
    {"reference_without_map_pages", "testRefGlobalV2000.mdb", [](const fs::path&) {}},
    {"reference_with_a_map_page", "compIndexTestV2000.mdb",
     [](const fs::path& p) { MakeReferenceGlobalMap(p, {AppendGlobalMapPage(p)}); }},
    {"reference_second_slot_past_the_end", "compIndexTestV2000.mdb",
     [](const fs::path& p) { MakeReferenceGlobalMap(p, {AppendGlobalMapPage(p), 5000}); }, true},
    {"reference_second_slot_names_a_data_page", "compIndexTestV2000.mdb",
     [](const fs::path& p) { MakeReferenceGlobalMap(p, {AppendGlobalMapPage(p), SomeDataPage(p)}); }, true},
    // Its second map lists pages: the copy's lists none.
    {"second_map_lists_pages", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PageBytes page = ReadPage(p, 1);
       const auto [start, end] = RowExtent(page, 1);
       std::fill(page.begin() + static_cast<std::ptrdiff_t>(start) + 5, page.begin() + static_cast<std::ptrdiff_t>(end), 0x5A);
       WritePage(p, 1, page);
     }},
    {"free_space_field_wrong", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PageBytes page = ReadPage(p, 1);
       page[kDataPageFreeSpaceOffset] ^= 0x10;
       WritePage(p, 1, page);
     },
     true},
    {"page_zeroed", "compIndexTestV2000.mdb", [](const fs::path& p) { WritePage(p, 1, PageBytes{}); }, true},
    {"page_zeroed_reference_map", "testRefGlobalV2000.mdb", [](const fs::path& p) { WritePage(p, 1, PageBytes{}); },
     true},
};

class CompactGlobalMap : public ::testing::TestWithParam<GlobalMapCase> {};

TEST_P(CompactGlobalMap, CopyDescribesItself) {
  const GlobalMapCase& c = GetParam();
  ScratchDir dir;
  const fs::path original = Jet4Fixtures() / c.fixture;
  const auto rows = RowsByTable(original, true);
  for (const bool countOff : {false, true}) {
    SCOPED_TRACE(countOff ? "through repair" : "as shaped");
    const fs::path source = dir / (countOff ? "damaged.mdb" : "shaped.mdb");
    fs::copy_file(original, source);
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    c.shape(source);
    std::string table;
    if (countOff) {
      auto db = Database::Open(source.string(), "");
      const CatalogEntry entry = db->UserTables().front();
      table = entry.name;
      db.reset();
      PageBytes def = ReadPage(source, entry.tablePage());
      ++def[16];  // the row count
      WritePage(source, entry.tablePage(), def);
    }
    {
      auto db = PageFile::Open(source.string());
      EXPECT_EQ(CheckDatabase(*db).clean(), !c.damage && !countOff);
    }
    const fs::path output = dir / (countOff ? "repaired.mdb" : "compacted.mdb");
    const CompactStats stats = CompactInto(source, output);
    EXPECT_FALSE(stats.repair.lossy());
    if (countOff) {
      bool corrected = false;
      for (const RepairChange& change : stats.repair.changes) {
        corrected = corrected || (change.kind == RepairChange::Kind::CorrectedCount && change.table == table);
      }
      EXPECT_TRUE(corrected) << table;
    }
    ExpectMapsDescribeCopy(output);
    EXPECT_EQ(RowsByTable(output, true), rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CompactGlobalMap, ::testing::ValuesIn(kGlobalMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jet
