#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "compact_support.h"
#include "jet/file/header.h"
#include "jet/index/index_page.h"
#include "jet/file/page_file.h"
#include "jet/index/index_page_writer.h"
#include "jet/page/usage_map_writer.h"
#include "jet/page/usage_map.h"

namespace jet {
namespace {

IndexEntry Entry(std::vector<std::uint8_t> key, std::uint32_t page, std::uint8_t row, std::uint32_t child = 0) {
  IndexEntry e;
  e.key = std::move(key);
  e.dataPage = page;
  e.dataRow = row;
  e.childPage = child;
  return e;
}

// What BuildIndexPage lays out, ParseIndexPage reads back: entries, links,
// the shared prefix taken out of every entry but the first, and free space.
TEST(CompactIndexPage, BuiltPagesReadBackWithTheirPrefix) {
  struct Case {
    const char* name;
    bool leaf;
    std::vector<IndexEntry> entries;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"leaf_shared_key_and_page", true,
       {Entry({0x7F, 0x80, 0, 0, 1}, 0x0102, 1), Entry({0x7F, 0x80, 0, 0, 1}, 0x0102, 2),
        Entry({0x7F, 0x80, 0, 0, 1}, 0x0102, 9)},
       8},
      {"leaf_no_shared_bytes", true, {Entry({0x7F, 0x01}, 5, 0), Entry({0x80, 0x02}, 5, 1)}, 0},
      {"single_entry_shares_nothing", true, {Entry({0x7F, 0x4F, 0x4A}, 77, 3)}, 0},
      {"intermediate_with_children", false,
       {Entry({0x7F, 0x10}, 9, 0, 40), Entry({0x7F, 0x20}, 9, 4, 41)}, 1},
      {"empty_page", true, {}, 0},
  };
  for (const Case& c : cases) {
    IndexPageHeader header;
    header.leaf = c.leaf;
    header.tableDefPage = 17;
    header.prevPage = 3;
    header.nextPage = 4;
    header.tailPage = c.leaf ? 0 : 42;
    std::array<std::uint8_t, kPageSize> bytes{};
    ASSERT_TRUE(BuildIndexPage(header, c.entries, bytes)) << c.name;
    const IndexPage page = ParseIndexPage(bytes, 99);
    EXPECT_EQ(page.leaf, c.leaf) << c.name;
    EXPECT_EQ(page.tableDefPage, 17u) << c.name;
    EXPECT_EQ(page.prevPage, 3u) << c.name;
    EXPECT_EQ(page.nextPage, 4u) << c.name;
    EXPECT_EQ(page.tailPage, header.tailPage) << c.name;
    EXPECT_EQ(page.prefixLength, c.prefix) << c.name;
    EXPECT_EQ(page.freeSpace, page.ExpectedFreeSpace()) << c.name;
    ASSERT_EQ(page.entries.size(), c.entries.size()) << c.name;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(page.entries[i].Bytes(c.leaf), c.entries[i].Bytes(c.leaf)) << c.name << " entry " << i;
    }
  }
}

TEST(CompactIndexPage, RefusesEntriesThatDoNotFit) {
  std::vector<IndexEntry> entries;
  // Distinct first bytes share no prefix: 256 entries of 20 bytes exceed the entry area.
  for (int i = 0; i < 256; ++i) entries.push_back(Entry(std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i)), 1, 0));
  std::array<std::uint8_t, kPageSize> bytes{};
  EXPECT_GT(IndexEntriesSize(entries, true), kIndexEntryAreaSize);
  EXPECT_FALSE(BuildIndexPage(IndexPageHeader{}, entries, bytes));
}

// An inline map moves its window to hold the pages it is given, marks the
// pages from markFrom on (the global map's pages past the end of the file),
// and says so when the pages span more than its bitmap.
TEST(CompactUsageMap, InlineMapWindowAndCapacity) {
  std::vector<std::uint8_t> row(1 + 4 + 64, 0);  // 512 pages, as Access writes it
  PutU32(row, 1, 1024);
  const std::vector<std::uint32_t> pages{3, 9, 200};
  ASSERT_TRUE(WriteInlineUsageMap(row, pages));
  const std::uint32_t start = U32(Bytes(row), 1, "map");
  EXPECT_EQ(start, 0u);
  std::vector<std::uint32_t> set;
  for (std::uint32_t bit = 0; bit < 512; ++bit) {
    if (row[5 + bit / 8] & (1u << (bit % 8))) set.push_back(start + bit);
  }
  EXPECT_EQ(set, pages);

  ASSERT_TRUE(WriteInlineUsageMap(row, {}, 500));
  std::size_t marked = 0;
  for (std::uint32_t bit = 0; bit < 512; ++bit) marked += (row[5 + bit / 8] >> (bit % 8)) & 1;
  EXPECT_EQ(marked, 12u);

  EXPECT_FALSE(WriteInlineUsageMap(row, std::vector<std::uint32_t>{10, 10 + 600}));
}

// Every map shape Access writes reads back as written: inline and reference,
// empty, full, starting at page 0 or at the top of the page numbers; an empty
// map keeps its start, even the "never" one, and marks nothing.
TEST(CompactUsageMap, EveryShapeReadsBackAsWritten) {
  std::vector<std::uint32_t> all512, allRange1;
  for (std::uint32_t p = 0; p < 512; ++p) all512.push_back(p);
  for (std::uint32_t p = 0; p < kPagesPerMapPage; ++p) allRange1.push_back(kPagesPerMapPage + p);
  struct Case {
    const char* name;
    bool reference;
    std::uint32_t start;  // inline: as found; reference: the range
    std::vector<std::uint32_t> pages;
    std::uint32_t markFrom;
    std::uint32_t wantStart;
    std::vector<std::uint32_t> want;
  };
  const std::vector<std::uint32_t> top{0xFFFFFF00u, 0xFFFFFFFEu};
  for (const Case& c : {
           Case{"inline empty, never", false, 0xFFFFFFFFu, {}, kMarkNothing, 0xFFFFFFFFu, {}},
           Case{"inline empty at 0", false, 0, {}, kMarkNothing, 0, {}},
           Case{"inline full from 0", false, 0, all512, kMarkNothing, 0, all512},
           Case{"inline at the top", false, 0, top, kMarkNothing, 0xFFFFFF00u, top},
           Case{"inline free past the end", false, 0, {4}, 8, 0, [] {
                  std::vector<std::uint32_t> v{4};
                  for (std::uint32_t p = 8; p < 512; ++p) v.push_back(p);
                  return v;
                }()},
           Case{"reference empty", true, 0, {}, kMarkNothing, 0, {}},
           Case{"reference full", true, 1, allRange1, kMarkNothing, 0, allRange1},
           Case{"reference other ranges ignored", true, 0, {5, kPagesPerMapPage + 1}, kMarkNothing, 0, {5}},
       }) {
    std::vector<std::uint32_t> got;
    if (c.reference) {
      std::array<std::uint8_t, kPageSize> page{};
      WriteUsageMapPage(page, c.start, c.pages, c.markFrom);
      EXPECT_EQ(page[0], kPageUsageMap) << c.name;
      for (std::uint32_t bit = 0; bit < kPagesPerMapPage; ++bit) {
        if (page[4 + bit / 8] & (1u << (bit % 8))) got.push_back(c.start * kPagesPerMapPage + bit);
      }
    } else {
      std::vector<std::uint8_t> row(1 + 4 + 64, 0xA5);
      row[0] = kUsageMapInline;
      PutU32(row, 1, c.start);
      ASSERT_TRUE(WriteInlineUsageMap(row, c.pages, c.markFrom)) << c.name;
      const std::uint32_t start = U32(Bytes(row), 1, "map");
      EXPECT_EQ(start, c.wantStart) << c.name;
      EXPECT_EQ(row[0], kUsageMapInline) << c.name;
      for (std::uint32_t bit = 0; bit < 512; ++bit) {
        if (row[5 + bit / 8] & (1u << (bit % 8))) got.push_back(start + bit);
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The stored password reads back through the header parser, for each length
// Jet allows, and one character more is refused.
TEST(CompactHeader, PasswordReadsBack) {
  const auto fixture = testing::ReadAll(testing::Jet4Fixtures() / "emptyJet4.mdb");
  std::array<std::uint8_t, kPageSize> page0{};
  std::copy(fixture.begin(), fixture.begin() + kPageSize, page0.begin());
  ToggleHeaderMask(page0);
  const double created = Header::Parse(page0).creationDate();
  for (const std::string password : {"", "a", "Pa;s\"s=w'ord", "12345678901234567890",
                                     "\xE5\xAF\x86\xE7\xA0\x81"}) {
    WriteHeaderPassword(page0, created, password);
    const Header h = Header::Parse(page0);
    EXPECT_EQ(h.hasPassword(), !password.empty()) << password;
    EXPECT_TRUE(h.VerifyPassword(password)) << password;
    if (!password.empty()) {
      EXPECT_FALSE(h.VerifyPassword(password + "x")) << password;
    }
  }
  EXPECT_THROW(WriteHeaderPassword(page0, created, "123456789012345678901"), JetError);
}

}  // namespace
}  // namespace jet
