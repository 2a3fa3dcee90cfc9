// Table definitions: the model written back gives the bytes Access wrote.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/table/table_def.h"
#include "reader_support.h"

namespace jet {
namespace {

using testing::AllJet4Fixtures;
using testing::Jet4Fixture;
using testing::PasswordOf;

// Every definition of every fixture (the catalog's tables and MSysObjects
// itself): parse, serialize, lay on the same pages; each page must equal the
// source up to the definition's end and be zero after it.
TEST(TableDefWriter, ReproducesEveryFixtureDefinitionByteForByte) {
  std::size_t definitions = 0, continued = 0, withMaps = 0;
  for (const std::string& name : AllJet4Fixtures()) {
    auto db = Database::Open(Jet4Fixture(name), PasswordOf(name));
    // The catalog's own definition is put in first and skipped in the loop, so it is checked once
    // whether or not the catalog lists itself.
    std::vector<std::uint32_t> tables{kCatalogPage};
    for (const auto& t : db->catalog().Tables()) {
      if (t.tablePage() != kCatalogPage) tables.push_back(t.tablePage());
    }
    for (std::uint32_t first : tables) {
      const std::string label = name + " definition on page " + std::to_string(first);
      TableDef def = ReadTableDef(db->file(), first);
      const std::vector<std::uint8_t> bytes = SerializeTableDef(def);
      ASSERT_EQ(bytes.size(), def.length) << label;
      // Laying the bytes on the page numbers the definition was read from makes the chain pointers
      // comparable as well.
      const auto pages = LayTableDefPages(bytes, def.pages);
      ASSERT_EQ(pages.size(), def.pages.size()) << label;
      std::size_t covered = 0;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        PageRef source = db->file().Read(def.pages[i]);
        // The serialized bytes already include the first page's header, while each continuation
        // page has 8 header bytes of its own. A definition of 4416 bytes fills page one with 4096
        // and leaves 320, so 328 bytes are in use on page two.
        const std::size_t header = i == 0 ? 0 : 8;
        const std::size_t used = header + std::min(kPageSize - header, bytes.size() - covered);
        covered += used - header;
        for (std::size_t k = 0; k < used; ++k) {
          ASSERT_EQ(pages[i][k], source->bytes[k]) << label << ", page " << def.pages[i] << " byte " << k;
        }
        EXPECT_TRUE(std::all_of(pages[i].begin() + static_cast<std::ptrdiff_t>(used), pages[i].end(),
                                [](std::uint8_t b) { return b == 0; }))
            << label;
      }
      ++definitions;
      continued += pages.size() > 1;
      withMaps += !def.columnMaps.empty();
    }
  }
  // The fixtures hold definitions of every shape this must cover.
  EXPECT_GT(definitions, 100u);
  EXPECT_GE(continued, 2u);
  EXPECT_GE(withMaps, 20u);
}

TEST(TableDefWriter, WritesChangedPointersWhereTheReaderFindsThem) {
  auto db = Database::Open(Jet4Fixture("test2V2000.mdb"), "");
  TableDef def = db->LoadTable("MSP_PROJECTS");
  ASSERT_FALSE(def.columnMaps.empty());
  ASSERT_FALSE(def.realIndexes.empty());
  // The page numbers have different bytes in each place, so a swapped or dropped byte would show
  // when they are read back.
  def.usedPages = {0x123456, 7};
  def.columnMaps.back().ownedPages = {0x10203, 4};
  def.columnMaps.back().freePages = {};
  def.realIndexes.front().firstPage = 99;
  const std::vector<std::uint8_t> bytes = SerializeTableDef(def);
  // Parsed from the bytes alone, so nothing can be carried over from the original model.
  TableDef again = ParseTableDef(bytes, "rewritten");
  EXPECT_EQ(again.usedPages, (RowPointer{0x123456, 7}));
  EXPECT_EQ(again.columnMaps.back().ownedPages, (RowPointer{0x10203, 4}));
  EXPECT_EQ(again.columnMaps.back().freePages, RowPointer{});
  EXPECT_EQ(again.realIndexes.front().firstPage, 99u);
  ASSERT_EQ(again.columns.size(), def.columns.size());
  // Unchanged names show that the new pointers did not shift or overwrite the data around them.
  for (std::size_t i = 0; i < def.columns.size(); ++i) EXPECT_EQ(again.columns[i].name, def.columns[i].name);
}

TEST(TableDefWriter, LaysPagesAsAccessChainsThem) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> pages;
    std::vector<std::uint16_t> freeSpace;  // per page; 0 on a full one
  };
  // The free space is what remains on the page less 8, and never below 0: 4096 - 239 - 8 = 3849,
  // while both 4088 and 4096 bytes give 0. On the second page of 4416 bytes, 328 are used, which
  // leaves 3760. One byte more than two pages can hold needs a third.
  for (const Case& c : {Case{239, {15}, {3849}}, Case{4096, {30}, {0}}, Case{4088, {30}, {0}},
                        Case{4416, {30, 708}, {0, 3760}}, Case{4096 + 4088 + 1, {5, 9, 7}, {0, 0, 4079}}}) {
    std::vector<std::uint8_t> bytes(c.size, 0xAB);
    ASSERT_EQ(TableDefPagesNeeded(c.size), c.pages.size()) << c.size;
    const auto pages = LayTableDefPages(bytes, c.pages);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Bytes p(pages[i]);
      EXPECT_EQ(p[0], kPageTableDef) << c.size;
      EXPECT_EQ(U16(p, 2, "test"), c.freeSpace[i]) << c.size << " page " << i;
      // Each page names the next in the order given, not in numeric order: 5 leads to 9, 9 to 7,
      // and the last holds 0.
      EXPECT_EQ(U32(p, 4, "test"), i + 1 < c.pages.size() ? c.pages[i + 1] : 0u) << c.size << " page " << i;
    }
  }
  std::vector<std::uint8_t> big(5000);
  // 5000 bytes need two pages, so a list of one must be refused instead of cutting the definition
  // short.
  EXPECT_THROW(LayTableDefPages(big, std::vector<std::uint32_t>{3}), JetError);
}

}  // namespace
}  // namespace jet
