// Repairs of damaged copies of real Chinese databases (text in sort order
// 2052, whose ideograph weights no rule here gives): an index keeps the key
// bytes Access stored for every row that keeps its entry; an entry that must
// be made again is made from weights the file's own keys (or the engine's
// table) vouch for, and equals what Access stored; a character whose
// weight nobody knows fails the compaction and leaves the source as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "common/utf.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/index_tree.h"
#include "jet/base/jet_error.h"
#include "jet/index/index_page_writer.h"
#include "tests/support/hex.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

using namespace jet::testing;
using test_support::Hex;
using test_support::RunCommand;
using test_support::ShellQuote;

fs::path ChineseFixture(const std::string& name) { return fs::path(FIXTURES_DIR) / "jet4-cn" / name; }

// One page of a file, written back when it goes.
struct PagePatch {
  fs::path file;
  std::uint32_t page;
  std::string bytes;
  PagePatch(fs::path f, std::uint32_t p) : file(std::move(f)), page(p), bytes(kPageSize, '\0') {
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff{page} * kPageSize);
    in.read(bytes.data(), kPageSize);
  }
  ~PagePatch() {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff{page} * kPageSize);
    out.write(bytes.data(), kPageSize);
  }
  std::uint16_t U16At(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  }
  // Where row `row` starts and ends on the page.
  std::pair<std::size_t, std::size_t> Row(std::size_t row) const {
    std::size_t end = kPageSize;
    for (std::size_t i = 0;; ++i) {
      const std::size_t start = U16At(kDataPageRowTableOffset + 2 * i) & kRowOffsetMask;
      if (i == row) return {start, end};
      if (start <= end) end = start;
    }
  }
};

ReadIndexPageFn Reader(PageFile& file) {
  return [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
    PageRef ref = file.Read(page);
    out.assign(ref->bytes.begin(), ref->bytes.end());
  };
}

// The entries and leaves of each index of one table, and its rows' names.
struct TableIndexes {
  TableDef def;
  std::vector<std::vector<IndexEntry>> entries;  // per real index, in order
  std::vector<std::uint32_t> leaves;             // of the index under test, in order
  std::size_t tested = 0;                        // the real index under test
  std::map<std::uint32_t, std::string> text;     // the indexed column's text by row

  static TableIndexes Read(const fs::path& path, const std::string& table, const std::string& index) {
    TableIndexes t;
    auto db = Database::Open(path.string(), "");
    t.def = db->LoadTable(table);
    for (const LogicalIndex& logical : t.def.logicalIndexes) {
      if (logical.name == index) t.tested = logical.realIndex;
    }
    struct Walk : IndexTreeVisitor {
      std::vector<IndexEntry>* entries;
      std::vector<std::uint32_t> leaves;
      void OnPage(const IndexPage& page, int) override {
        if (page.leaf) leaves.push_back(page.pageNumber);
      }
      void OnEntry(const IndexEntry& e) override { entries->push_back(e); }
    };
    for (const RealIndex& real : t.def.realIndexes) {
      Walk walk;
      walk.entries = &t.entries.emplace_back();
      IndexTree(Reader(db->file()), real.firstPage, db->file().pageCount()).Walk(walk);
      if (t.entries.size() == t.tested + 1) t.leaves = walk.leaves;
    }
    const std::uint16_t column = t.def.realIndexes[t.tested].columns.at(0).column;
    db->ForEachRow(t.def, [&](const RowLocation& at, Bytes bytes) {
      const std::vector<Value> values = DecodeRow(db->file(), t.def, bytes, "row");
      for (std::size_t c = 0; c < t.def.columns.size(); ++c) {
        if (t.def.columns[c].number == column && std::holds_alternative<std::string>(values[c])) {
          t.text[at.row.raw()] = std::get<std::string>(values[c]);
        }
      }
    });
    return t;
  }

  // The first entry of the index under test, past `skip`, whose text holds an ideograph.
  const IndexEntry& WithIdeograph(std::size_t skip = 0) const {
    for (const IndexEntry& e : entries[tested]) {
      const auto text = this->text.find(RowPointer{e.dataPage, e.dataRow}.raw());
      if (text == this->text.end()) continue;
      const std::u16string utf16 = common::Utf8ToUtf16(text->second);
      if (std::any_of(utf16.begin(), utf16.end(), IsWeighedApart) && skip-- == 0) return e;
    }
    throw std::runtime_error("no entry of an ideograph");
  }
};

// Rewrites a leaf without the entry of one row (not its last entry, which
// its parent repeats).
void DeleteEntry(const fs::path& path, const TableIndexes& t, const IndexEntry& gone) {
  for (std::uint32_t leaf : t.leaves) {
    PagePatch patch(path, leaf);
    std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(patch.bytes.data()), kPageSize);
    IndexPage page = ParseIndexPage(raw, leaf);
    const auto at = std::find_if(page.entries.begin(), page.entries.end(), [&](const IndexEntry& e) {
      return e.dataPage == gone.dataPage && e.dataRow == gone.dataRow;
    });
    if (at == page.entries.end()) continue;
    ASSERT_NE(at + 1, page.entries.end()) << "pick an entry that is not its leaf's last";
    page.entries.erase(at);
    IndexPageHeader header{true, page.tableDefPage, page.prevPage, page.nextPage, 0,
                           static_cast<std::uint32_t>(raw[8] | raw[9] << 8 | raw[10] << 16 | raw[11] << 24),
                           raw[26]};
    std::array<std::uint8_t, kPageSize> out{};
    ASSERT_TRUE(BuildIndexPage(header, page.entries, out));
    std::copy(out.begin(), out.end(), patch.bytes.begin());
    return;
  }
  FAIL() << "entry not found";
}

// Replaces the first ideograph of a row's stored text with another.
void ReplaceIdeograph(const fs::path& path, RowPointer row, const std::string& text, char16_t with) {
  const std::u16string utf16 = common::Utf8ToUtf16(text);
  const char16_t first = *std::find_if(utf16.begin(), utf16.end(), IsWeighedApart);
  PagePatch patch(path, row.page);
  const auto [start, end] = patch.Row(row.row);
  const std::string from{static_cast<char>(first & 0xFF), static_cast<char>(first >> 8)};
  const std::size_t at = patch.bytes.find(from, start);
  ASSERT_LT(at + 2, end) << "the ideograph is not stored as UTF-16 in the row";
  patch.bytes[at] = static_cast<char>(with & 0xFF);
  patch.bytes[at + 1] = static_cast<char>(with >> 8);
}

struct Damage2052Case {
  const char* name;
  const char* fixture;
  const char* table;
  const char* index;
  std::function<void(const fs::path&, const TableIndexes&)> damage;
  std::size_t droppedRows;  // at least this many, none when 0
};

void PrintTo(const Damage2052Case& c, std::ostream* os) { *os << c.name; }

const Damage2052Case kCases[] = {
    {"torn_data_page", "book-catalog.mdb", "mytable", "name",
     [](const fs::path& p, const TableIndexes& t) {
       PagePatch page(p, t.WithIdeograph().dataPage);
       std::fill(page.bytes.begin() + 2048, page.bytes.end(), '\0');
     },
     1},
    {"index_leaf_overwritten", "book-catalog.mdb", "mytable", "name",
     [](const fs::path& p, const TableIndexes& t) {
       PagePatch page(p, t.leaves.at(0));
       std::fill(page.bytes.begin() + 600, page.bytes.begin() + 632, '\x5A');
     },
     0},
    {"column_count_zeroed", "book-catalog.mdb", "mytable", "name",
     [](const fs::path& p, const TableIndexes& t) {
       const IndexEntry& e = t.WithIdeograph(4);
       PagePatch page(p, e.dataPage);
       const std::size_t start = page.Row(e.dataRow).first;
       page.bytes[start] = page.bytes[start + 1] = '\0';
     },
     1},
    {"entry_of_an_ideograph_row_deleted", "book-catalog.mdb", "mytable", "name",
     [](const fs::path& p, const TableIndexes& t) { DeleteEntry(p, t, t.WithIdeograph(2)); }, 0},
    {"entry_of_an_ideograph_row_deleted", "northwind.mdb", "Customers", "CompanyName",
     [](const fs::path& p, const TableIndexes& t) { DeleteEntry(p, t, t.WithIdeograph(1)); }, 0},
};

std::vector<std::vector<std::uint8_t>> SortedKeys(const std::vector<IndexEntry>& entries,
                                                  const std::set<std::uint32_t>& leaving = {}) {
  std::vector<std::vector<std::uint8_t>> keys;
  for (const IndexEntry& e : entries) {
    if (leaving.count(RowPointer{e.dataPage, e.dataRow}.raw()) == 0) keys.push_back(e.key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

class CompactRepair2052 : public ::testing::TestWithParam<Damage2052Case> {};

TEST_P(CompactRepair2052, KeepsStoredKeysAndRemakesOnlyWhatAccessStored) {
  const Damage2052Case& c = GetParam();
  ScratchDir dir;
  const fs::path original = ChineseFixture(c.fixture);
  const fs::path source = dir / "damaged.mdb";
  fs::copy_file(original, source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const TableIndexes before = TableIndexes::Read(original, c.table, c.index);
  c.damage(source, before);
  ASSERT_FALSE(HasFatalFailure());
  {
    auto damaged = PageFile::Open(source.string());
    ASSERT_FALSE(CheckDatabase(*damaged).clean());
  }

  const fs::path output = dir / "repaired.mdb";
  CompactStats stats;
  ASSERT_NO_THROW(stats = Compact({source.string(), "", output.string(), ""}));
  std::set<std::uint32_t> dropped;
  for (const RepairChange& change : stats.repair.changes) {
    if (change.kind == RepairChange::Kind::DroppedRow && change.table == c.table) {
      dropped.insert(RowPointer{change.page, change.row}.raw());
    }
  }
  if (c.droppedRows == 0) {
    EXPECT_TRUE(dropped.empty());
  } else {
    EXPECT_GE(dropped.size(), c.droppedRows);
  }
  {
    auto copy = Database::Open(output.string(), "");
    for (const Finding& f : CheckDatabase(copy->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
  }

  // Every index of the table holds exactly Access's keys of the rows kept.
  const TableIndexes after = TableIndexes::Read(output, c.table, c.index);
  ASSERT_EQ(after.entries.size(), before.entries.size());
  for (std::size_t i = 0; i < before.entries.size(); ++i) {
    const auto expected = SortedKeys(before.entries[i], dropped);
    const auto got = SortedKeys(after.entries[i]);
    ASSERT_EQ(got.size(), expected.size()) << "index " << i;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(Hex(got[k]), Hex(expected[k])) << "index " << i;
  }

  // Readers we did not write read the table: as it was, less the rows dropped.
  EXPECT_EQ(after.text.size(), before.text.size() - dropped.size());
  const auto exportLines = [&](const fs::path& db) {
    std::vector<std::string> lines;
    std::istringstream in(RunCommand("mdb-export " + ShellQuote(db.string()) + " " + ShellQuote(c.table)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> exported = exportLines(output);
  EXPECT_GT(exported.size(), after.text.size());
  if (dropped.empty()) {
    EXPECT_EQ(exported, exportLines(original));
  }
  if (fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    const std::string dump = RunCommand("node " + ShellQuote(std::string(JET_READERS_DIR) + "/../compact/compact_dump.mjs") +
                                        " " + ShellQuote(output.string()));
    EXPECT_EQ(dump.find(std::string(c.table) + "\tunreadable"), std::string::npos) << dump;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, CompactRepair2052, ::testing::ValuesIn(kCases), [](const auto& info) {
  return std::string(info.param.name) + "_" + TestName(info.param.fixture);
});

// A row whose entry must be made again holds an ideograph that neither the
// file's keys nor the engine's table know: the compaction fails, naming it,
// and leaves the source as it was and nothing beside it.
TEST(CompactRepair2052Refusal, AnUnknownWeightIsNeverGuessed) {
  ScratchDir dir;
  const fs::path source = dir / "damaged.mdb";
  fs::copy_file(ChineseFixture("book-catalog.mdb"), source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const TableIndexes before = TableIndexes::Read(source, "mytable", "name");
  const IndexEntry& victim = before.WithIdeograph(3);
  const RowPointer row{victim.dataPage, victim.dataRow};
  const char16_t rare = u'龘';
  ASSERT_FALSE(PublishedWeight(rare));
  ReplaceIdeograph(source, row, before.text.at(row.raw()), rare);
  DeleteEntry(source, before, victim);
  ASSERT_FALSE(HasFatalFailure());
  const std::string damaged = ReadAll(source);

  try {
    Compact({source.string(), "", (dir / "repaired.mdb").string(), ""});
    FAIL() << "compacted";
  } catch (const JetError& e) {
    const std::string what = e.what();
    for (const std::string& part :
         {std::string("\"mytable\""), std::string("\"name\""),
          "row " + std::to_string(row.page) + ":" + std::to_string(row.row), std::string("龘 (U+9F98)")}) {
      EXPECT_NE(what.find(part), std::string::npos) << part << " in: " << what;
    }
  }
  EXPECT_TRUE(ReadAll(source) == damaged);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace jet
