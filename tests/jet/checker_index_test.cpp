// Index pages and B-tree walks: synthetic pages for each kind of damage, and
// the real trees Access wrote in the fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/index/index_page.h"
#include "jet/index/index_tree.h"
#include "jet/base/jet_error.h"
#include "tests/support/file_bytes.h"

namespace jet {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// The child argument stays 0 here because a leaf entry points only at a row; passing true to Bytes
// asks for the leaf form, while NodeEntry passes false and supplies a real child page.
ByteVec LeafEntry(ByteVec key, std::uint32_t page, std::uint8_t row) {
  IndexEntry e{std::move(key), page, row, 0};
  return e.Bytes(true);
}

ByteVec NodeEntry(ByteVec key, std::uint32_t page, std::uint8_t row, std::uint32_t child) {
  IndexEntry e{std::move(key), page, row, child};
  return e.Bytes(false);
}

// A link left at 0 means there is no such page, so a default layout is a lone leaf. Entries are
// given whole and in the order they are to be stored; BuildPage neither sorts them nor checks that
// they share the stated prefix.
struct PageLayout {
  bool leaf = true;
  std::vector<ByteVec> entries;  // full entry bytes
  std::uint16_t prefix = 0;
  std::uint32_t prev = 0, next = 0, tail = 0;
  std::uint32_t tableDef = 2;
};

// Lays entries out the way Access does: the first in full, the others without
// the shared prefix, each end marked in the entry mask.
ByteVec BuildPage(const PageLayout& layout) {
  // The zero fill matters beyond the unset fields: the entry mask is built by OR-ing bits in, so
  // it has to start out clear.
  ByteVec page(kIndexPageSize, 0);
  page[0] = layout.leaf ? kPageIndexLeaf : kPageIndexNode;
  page[1] = 1;
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // Low byte first, so 12 is stored as 0c 00 00 00. That is why tests below can change a small
    // page link by writing just the byte at its offset.
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(kIndexTableDefOffset, layout.tableDef);
  put32(kIndexPrevPageOffset, layout.prev);
  put32(kIndexNextPageOffset, layout.next);
  put32(kIndexTailPageOffset, layout.tail);
  // Only the low byte is written, so a layout must keep its prefix under 256; the copy loop below
  // skips by the full value.
  page[kIndexPrefixLengthOffset] = static_cast<std::uint8_t>(layout.prefix);
  std::size_t at = 0;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const ByteVec& e = layout.entries[i];
    // The first entry is the source the prefix is restored from, so it has to stay whole. With
    // prefix 2, a later key 7f 41 43 44 is stored starting at 43.
    const std::size_t skip = i == 0 ? 0 : layout.prefix;
    std::copy(e.begin() + static_cast<std::ptrdiff_t>(skip), e.end(),
              page.begin() + static_cast<std::ptrdiff_t>(kIndexEntriesOffset + at));
    at += e.size() - skip;
    // The mask bit is set after adding the length, so it marks the offset just past the entry,
    // counted from the start of the entry area. An entry ending at offset 10 sets bit 2 of mask
    // byte 1.
    page[kIndexEntryMaskOffset + at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
  }
  // What is left after the stored bytes, with prefixes already removed, goes into bytes 2 and 3,
  // low byte first. The entries must fit the area, or the subtraction would wrap.
  const auto free = static_cast<std::uint16_t>(kIndexEntryAreaSize - at);
  page[2] = static_cast<std::uint8_t>(free);
  page[3] = static_cast<std::uint8_t>(free >> 8);
  return page;
}

// Returns the parser's message, or an empty string if the page parsed. No expected text is found
// in an empty string, so a page that is wrongly accepted fails the caller's search.
std::string CorruptMessage(const ByteVec& bytes) {
  try {
    ParseIndexPage(bytes, 9);
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
    return e.what();
  }
  return "";
}

TEST(CheckerIndexPage, RestoresSharedPrefixAndDecodesPointers) {
  PageLayout layout;
  layout.entries = {LeafEntry({0x7f, 0x41, 0x42}, 0x012345, 7), LeafEntry({0x7f, 0x41, 0x43, 0x44}, 300, 1),
                  LeafEntry({0x7f, 0x41, 0x43, 0x44}, 300, 2)};
  layout.prefix = 2;
  layout.next = 12;
  const IndexPage page = ParseIndexPage(BuildPage(layout), 9);
  ASSERT_EQ(page.entries.size(), 3u);
  EXPECT_TRUE(page.leaf);
  EXPECT_EQ(page.entries[0].key, (ByteVec{0x7f, 0x41, 0x42}));
  EXPECT_EQ(page.entries[0].dataPage, 0x012345u);
  EXPECT_EQ(page.entries[0].dataRow, 7);
  EXPECT_EQ(page.entries[1].key, (ByteVec{0x7f, 0x41, 0x43, 0x44}));
  EXPECT_EQ(page.entries[2].dataRow, 2);
  EXPECT_EQ(page.nextPage, 12u);
  // Compares the field BuildPage wrote with the value worked out from the parsed entries, so the
  // shortened entries must be counted at their stored length.
  EXPECT_EQ(page.freeSpace, page.ExpectedFreeSpace());
  // Key and data page are equal here, so the row decides: 1 sorts before 2.
  EXPECT_LT(CompareIndexEntries(page.entries[1], page.entries[2]), 0);
  // The key outranks the row pointer: 42 sorts before 43 although the first entry's page,
  // 0x012345, is far above 300.
  EXPECT_LT(CompareIndexEntries(page.entries[0], page.entries[1]), 0);
}

TEST(CheckerIndexPage, NodeEntriesCarryTheirChild) {
  PageLayout layout;
  layout.leaf = false;
  // Four different bytes in the child number expose any mix-up in byte order. The parser accepts
  // so large a page number; it is the tree walk that checks it against the file's size.
  layout.entries = {NodeEntry({0x7f, 0x10}, 40, 3, 0x01020304)};
  layout.tail = 77;
  const IndexPage page = ParseIndexPage(BuildPage(layout), 9);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_FALSE(page.leaf);
  EXPECT_EQ(page.entries[0].childPage, 0x01020304u);
  EXPECT_EQ(page.entries[0].dataPage, 40u);
  EXPECT_EQ(page.tailPage, 77u);
}

TEST(CheckerIndexPage, DamagedPagesAreRefusedWithTheirCause) {
  PageLayout good;
  good.entries = {LeafEntry({0x7f, 1}, 5, 0), LeafEntry({0x7f, 2}, 5, 1)};
  const ByteVec base = BuildPage(good);

  struct Case {
    const char* name;
    std::function<void(ByteVec&)> damage;
    const char* expected;
  };
  // Each damage is a small edit to a valid page. For instance, mask bit 0 marks an end at offset
  // 0, which gives a first entry of no bytes, and 0x80 in the last mask byte marks the highest
  // offset the mask can express.
  const std::vector<Case> cases = {
      {"not an index page", [](ByteVec& p) { p[0] = 0x01; }, "is not an index page"},
      {"short page", [](ByteVec& p) { p.resize(100); }, "not 4096"},
      {"mask past the page", [](ByteVec& p) { p[kIndexEntryMaskOffset + kIndexEntryMaskSize - 1] = 0x80; },
       "past the end of the page"},
      {"prefix longer than first entry", [](ByteVec& p) { p[kIndexPrefixLengthOffset] = 200; },
       "longer than the first entry"},
      {"entry too short for its row pointer",
       [](ByteVec& p) { p[kIndexEntryMaskOffset] |= 0x04; /* an entry ending at byte 2 */ },
       "too short"},
      {"empty first entry", [](ByteVec& p) { p[kIndexEntryMaskOffset] |= 0x01; }, "too short"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one damage from hiding the next; the short-page case even
    // changes the size.
    ByteVec page = base;
    c.damage(page);
    EXPECT_NE(CorruptMessage(page).find(c.expected), std::string::npos) << c.name << ": " << CorruptMessage(page);
  }
}

// Collects what a walk reports.
struct Recorder : IndexTreeVisitor {
  std::vector<IndexEntry> entries;
  std::vector<std::string> problems;
  std::vector<std::uint32_t> pages;
  void OnPage(const IndexPage& page, int) override { pages.push_back(page.pageNumber); }
  void OnEntry(const IndexEntry& e) override { entries.push_back(e); }
  // Recording without throwing lets the walk carry on, so one run can gather several problems. The
  // page number goes in front, as in "12: ...".
  void OnProblem(std::uint32_t page, const std::string& what) override {
    problems.push_back(std::to_string(page) + ": " + what);
  }
};

class MemoryPages {
 public:
  std::map<std::uint32_t, ByteVec> pages;
  ReadIndexPageFn reader() {
    // The reader holds a pointer to this object and looks pages up on each call, so the object
    // must outlive it. A number not in the map reads as a zero-filled page and raises no error
    // here.
    return [this](std::uint32_t n, ByteVec& out) {
      auto it = pages.find(n);
      out = it == pages.end() ? ByteVec(kIndexPageSize, 0) : it->second;
    };
  }
};

// Root 10 (node) -> leaves 11 and 12 (the tail), linked as siblings.
MemoryPages TwoLevelTree() {
  MemoryPages m;
  PageLayout left, right, root;
  left.entries = {LeafEntry({0x7f, 1}, 5, 0), LeafEntry({0x7f, 2}, 5, 1)};
  left.next = 12;
  // Equal keys are valid as long as the row pointers differ, here rows 0 and 1 of page 6.
  right.entries = {LeafEntry({0x7f, 3}, 6, 0), LeafEntry({0x7f, 3}, 6, 1)};
  right.prev = 11;
  root.leaf = false;
  // The node entry repeats the last entry of leaf 11, key 7f 02 at page 5 row 1, and so is the
  // upper limit for that leaf. The tail leaf has no such entry.
  root.entries = {NodeEntry({0x7f, 2}, 5, 1, 11)};
  root.tail = 12;
  m.pages[10] = BuildPage(root);
  m.pages[11] = BuildPage(left);
  m.pages[12] = BuildPage(right);
  return m;
}

TEST(CheckerIndexTree, WalksNodeEntriesThenTheTailInOrder) {
  MemoryPages m = TwoLevelTree();
  Recorder r;
  // Here 10 is the root page and 100 the page count that child numbers are checked against.
  IndexTree(m.reader(), 10, 100).Walk(r);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.pages, (std::vector<std::uint32_t>{10, 11, 12}));
  ASSERT_EQ(r.entries.size(), 4u);
  EXPECT_EQ(r.entries[3].dataPage, 6u);
  EXPECT_EQ(r.entries[3].dataRow, 1);
}

TEST(CheckerIndexTree, StructuralDamageStopsTheWalkWithAnError) {
  struct Case {
    const char* name;
    std::function<void(MemoryPages&)> damage;
    const char* expected;
  };
  // These faults leave no sound page to go on to, so the walk must throw. The tail case overwrites
  // one byte, turning 12 into 10; child 5000 does not fit in a byte, so the root is rebuilt, and
  // it lies beyond the page count of 100.
  const std::vector<Case> cases = {
      {"tail loops back to the root",
       [](MemoryPages& m) { m.pages[10][kIndexTailPageOffset] = 10; },
       "a second time"},
      {"child outside the file",
       [](MemoryPages& m) {
         PageLayout root;
         root.leaf = false;
         root.entries = {NodeEntry({0x7f, 2}, 5, 1, 5000)};
         m.pages[10] = BuildPage(root);
       },
       "outside the file"},
      {"child is no index page", [](MemoryPages& m) { m.pages[11][0] = 0x01; }, "not an index page"},
  };
  for (const Case& c : cases) {
    MemoryPages m = TwoLevelTree();
    c.damage(m);
    Recorder r;
    try {
      IndexTree(m.reader(), 10, 100).Walk(r);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(CheckerIndexTree, EndlessChainOfNodesStopsAtTheDepthBound) {
  // Every page names the next one as its only child: no page repeats, so only
  // the depth bound stops it.
  MemoryPages m;
  // The chain covers pages 10 to 59 and its last child is 60, all below the page count of 100, so
  // the range check does not end the walk early.
  for (std::uint32_t n = 10; n < 60; ++n) {
    PageLayout node;
    node.leaf = false;
    node.entries = {NodeEntry({0x7f, 2}, 5, 1, n + 1)};
    m.pages[n] = BuildPage(node);
  }
  Recorder r;
  EXPECT_THROW(IndexTree(m.reader(), 10, 100).Walk(r), JetError);
}

TEST(CheckerIndexTree, OrderAndLinkDamageIsReportedAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    std::function<void(MemoryPages&)> damage;
    const char* expected;
  };
  // The damaged trees still hold four entries on readable leaves, which the entry count below
  // relies on. Rebuilt right leaves keep their link back to 11 so that no link problem is added.
  const std::vector<Case> cases = {
      {"leaf entries out of order",
       [](MemoryPages& m) {
         PageLayout right;
         right.entries = {LeafEntry({0x7f, 4}, 6, 0), LeafEntry({0x7f, 3}, 6, 1)};
         right.prev = 11;
         m.pages[12] = BuildPage(right);
       },
       "not above the entry before it"},
      {"duplicate entry",
       [](MemoryPages& m) {
         PageLayout right;
         // Key, page and row are all the same, so the two compare equal; entries must strictly
         // rise, not merely avoid falling.
         right.entries = {LeafEntry({0x7f, 3}, 6, 0), LeafEntry({0x7f, 3}, 6, 0)};
         right.prev = 11;
         m.pages[12] = BuildPage(right);
       },
       "not above the entry before it"},
      {"child holds entries above its parent entry",
       [](MemoryPages& m) {
         PageLayout root;
         root.leaf = false;
         // The parent entry now equals the first entry of leaf 11, so that leaf's second entry,
         // key 7f 02 at row 1, lies above it.
         root.entries = {NodeEntry({0x7f, 1}, 5, 0, 11)};
         root.tail = 12;
         m.pages[10] = BuildPage(root);
       },
       "above its parent's entry"},
      {"broken next link", [](MemoryPages& m) { m.pages[11][kIndexNextPageOffset] = 0; }, "next-page link is 0"},
      {"broken prev link", [](MemoryPages& m) { m.pages[12][kIndexPrevPageOffset] = 3; }, "previous-page link is 3"},
      {"last page links on", [](MemoryPages& m) { m.pages[12][kIndexNextPageOffset] = 40; }, "links to next page 40"},
      {"free space field wrong", [](MemoryPages& m) { m.pages[11][2] ^= 0x01; }, "free space field"},
  };
  for (const Case& c : cases) {
    MemoryPages m = TwoLevelTree();
    c.damage(m);
    Recorder r;
    IndexTree(m.reader(), 10, 100).Walk(r);
    bool found = false;
    // Looks through the whole list because one damage may lead to more than one report, in any
    // order.
    for (const std::string& p : r.problems) found = found || p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": " << (r.problems.empty() ? "no problem reported" : r.problems.front());
    // Four entries show that both leaves were still read in full after the problem was reported.
    EXPECT_EQ(r.entries.size(), 4u) << c.name;
  }
}

// Reads pages of an unencoded fixture straight from the file.
ReadIndexPageFn FileReader(const std::string& path, std::uint32_t& pageCount) {
  // Shared ownership keeps the file's bytes alive in the returned reader, and in copies of it,
  // after this function returns.
  auto data = std::make_shared<ByteVec>(test_support::ReadBytes(path));
  pageCount = static_cast<std::uint32_t>(data->size() / kIndexPageSize);
  return [data](std::uint32_t n, ByteVec& out) {
    // There is no range check here: n must be below pageCount. It is widened before the
    // multiplication so that the byte offset is worked out in size_t.
    auto first = data->begin() + static_cast<std::ptrdiff_t>(std::size_t{n} * kIndexPageSize);
    out.assign(first, first + static_cast<std::ptrdiff_t>(kIndexPageSize));
  };
}

TEST(CheckerIndexTree, AccessTwoLevelTreeWithSharedPrefixes) {
  // compIndexTestV2000: a 512-entry index whose root (page 29) has one node
  // entry and a tail, over leaves with a 3-byte shared prefix.
  std::uint32_t pageCount = 0;
  auto reader = FileReader(FIXTURES_DIR "/jet4/compIndexTestV2000.mdb", pageCount);
  Recorder r;
  // The reader has to be made first, since FileReader also fills in the pageCount passed here.
  IndexTree(reader, 29, pageCount).Walk(r);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.pages, (std::vector<std::uint32_t>{29, 32, 33}));
  EXPECT_EQ(r.entries.size(), 512u);
}

}  // namespace
}  // namespace jet
