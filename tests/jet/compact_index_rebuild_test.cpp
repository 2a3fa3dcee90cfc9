// Indexes are rebuilt densely: a tree whose entries sit on more pages than
// they need comes out of compaction on fewer pages, still sound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/index/index_page.h"
#include "jet/index/index_page_writer.h"
#include "jet/page/usage_map.h"

namespace jet {
namespace {

using namespace jet::testing;

void WritePage(const fs::path& path, std::uint32_t page, std::span<const std::uint8_t> bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(std::uint64_t{page} * kPageSize));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets or clears one page's bit in an inline usage map.
void SetInlineMapBit(Database& db, const fs::path& path, RowPointer mapRow, std::uint32_t page, bool on) {
  const UsageMap map = UsageMap::Read(db.file(), mapRow);
  ASSERT_EQ(map.kind(), kUsageMapInline);
  ASSERT_GE(page, map.startPage());
  // The file, not the database's page cache, holds the earlier edits.
  std::vector<std::uint8_t> bytes(kPageSize);
  {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(std::uint64_t{mapRow.page} * kPageSize));
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const RowSlot slot = DataPage(db.file().Read(mapRow.page)).slot(mapRow.row);
  const std::size_t start = slot.start;
  const std::uint32_t bit = page - map.startPage();
  ASSERT_LT(start + 5 + bit / 8, slot.end);
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  std::uint8_t& b = bytes[start + 5 + bit / 8];
  b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
  WritePage(path, mapRow.page, bytes);
}

struct SparseCase {
  std::string fixture;
  std::string table;
};

// Splits the single-leaf index 0 of a table into a root over two half-full
// leaves on two of the file's free pages, as Access leaves a tree after a
// split followed by deletes. Returns the index's entry count.
std::size_t SpreadIndex(const fs::path& path, const std::string& table) {
  auto db = Database::Open(path.string(), "");
  const TableDef def = db->LoadTable(table);
  const RealIndex& index = def.realIndexes.at(0);
  PageRef rootPage = db->file().Read(index.firstPage);
  const IndexPage root = ParseIndexPage(rootPage->bytes, index.firstPage);
  EXPECT_TRUE(root.leaf);
  EXPECT_GE(root.entries.size(), 2u);
  const std::vector<std::uint32_t> free = db->FreePages().pages();
  EXPECT_GE(free.size(), 2u);
  if (!root.leaf || root.entries.size() < 2 || free.size() < 2) return 0;
  const std::uint32_t left = free[0], right = free[1];
  const std::size_t half = root.entries.size() / 2;
  const std::span<const IndexEntry> all(root.entries);

  std::array<std::uint8_t, kPageSize> page{};
  IndexPageHeader header;
  header.tableDefPage = def.page;
  header.nextPage = right;
  EXPECT_TRUE(BuildIndexPage(header, all.first(half), page));
  WritePage(path, left, page);
  header.prevPage = left;
  header.nextPage = 0;
  EXPECT_TRUE(BuildIndexPage(header, all.subspan(half), page));
  WritePage(path, right, page);
  IndexEntry up = all[half - 1];
  up.childPage = left;
  IndexPageHeader node;
  node.leaf = false;
  node.tableDefPage = def.page;
  node.tailPage = right;
  node.unknown26 = 1;
  EXPECT_TRUE(BuildIndexPage(node, std::span<const IndexEntry>(&up, 1), page));
  WritePage(path, index.firstPage, page);

  SetInlineMapBit(*db, path, kGlobalUsageMap, left, false);
  SetInlineMapBit(*db, path, kGlobalUsageMap, right, false);
  SetInlineMapBit(*db, path, RowPointer::FromRaw(index.usedPagesRaw), left, true);
  SetInlineMapBit(*db, path, RowPointer::FromRaw(index.usedPagesRaw), right, true);
  return root.entries.size();
}

class CompactSparseIndex : public ::testing::TestWithParam<SparseCase> {};

TEST_P(CompactSparseIndex, RebuiltOnOnePageAndSound) {
  const SparseCase& c = GetParam();
  ScratchDir dir;
  const fs::path sparse = dir / "sparse.mdb";
  fs::copy_file(Jet4Fixtures() / c.fixture, sparse);
  fs::permissions(sparse, fs::perms::owner_read | fs::perms::owner_write);
  const std::size_t entries = SpreadIndex(sparse, c.table);
  ASSERT_GT(entries, 0u);
  {
    // The spread tree is itself sound, so only the rebuild can shrink it.
    auto db = Database::Open(sparse.string(), "");
    const CheckReport report = CheckDatabase(db->file());
    for (const Finding& f : report.findings) ADD_FAILURE() << "source: " << f.Text();
  }

  const fs::path fromSparse = dir / "fromSparse.mdb";
  const fs::path fromFixture = dir / "fromFixture.mdb";
  Compact({sparse.string(), "", fromSparse.string(), ""});
  Compact({(Jet4Fixtures() / c.fixture).string(), "", fromFixture.string(), ""});
  // The three pages of the spread tree come back as the one leaf they need.
  EXPECT_EQ(fs::file_size(fromSparse), fs::file_size(fromFixture));

  auto out = Database::Open(fromSparse.string(), "");
  const CheckReport report = CheckDatabase(out->file());
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  const RealIndex index = out->LoadTable(c.table).realIndexes.at(0);
  PageRef rootPage = out->file().Read(index.firstPage);
  const IndexPage root = ParseIndexPage(rootPage->bytes, index.firstPage);
  EXPECT_TRUE(root.leaf);
  EXPECT_EQ(root.entries.size(), entries);
  EXPECT_EQ(UsageMap::Read(out->file(), RowPointer::FromRaw(index.usedPagesRaw)).pages(),
            std::vector<std::uint32_t>{index.firstPage});
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactSparseIndex,
                         ::testing::Values(SparseCase{"indexTestV2000.mdb", "Table1"},
                                           SparseCase{"mdbreader-creation-date-V2000.mdb", "Table1"}),
                         [](const auto& info) { return TestName(info.param.fixture); });

}  // namespace
}  // namespace jet
