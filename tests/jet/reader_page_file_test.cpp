// The page source: pages read ahead in blocks and cached come back as the
// file holds them, whatever the order they are asked for in.
#include <gtest/gtest.h>

#include <numeric>

#include "jet/file/page_file.h"
#include "reader_support.h"

namespace jet {
namespace {

// Orders in which the checker and the compactor walk pages: in order, in
// reverse, several runs at once (more than the read-ahead follows), two long
// values' chains read in turns, one laid down the file, with gaps, and up to
// the last page.
std::vector<std::uint32_t> Order(const std::string& kind, std::uint32_t pages) {
  std::vector<std::uint32_t> order;
  if (kind == "forward" || kind == "backward") {
    order.resize(pages);
    std::iota(order.begin(), order.end(), 0u);
    if (kind == "backward") std::reverse(order.begin(), order.end());
  } else if (kind == "interleaved runs") {
    const std::uint32_t runs = 6, length = pages / runs;
    for (std::uint32_t i = 0; i < length; ++i) {
      for (std::uint32_t r = 0; r < runs; ++r) order.push_back(r * length + i);
    }
  } else if (kind == "one run up and one down in turns") {
    for (std::uint32_t i = 0; i < pages / 2; ++i) {
      order.push_back(i);
      order.push_back(pages - 1 - i);
    }
  } else if (kind == "every third") {
    for (std::uint32_t p = 0; p < pages; p += 3) order.push_back(p);
  } else if (kind == "the end twice") {
    for (int round = 0; round < 2; ++round) {
      for (std::uint32_t p = pages - 70; p < pages; ++p) order.push_back(p);
    }
  }
  return order;
}

TEST(ReaderPageFile, ReadRawGivesTheStoredBytesInAnyOrder) {
  const std::string path = testing::Jet4Fixture("testV2000.mdb");
  const std::vector<std::uint8_t> stored = testing::ReadBytes(path);
  for (const std::string kind : {"forward", "backward", "interleaved runs", "one run up and one down in turns",
                                 "every third", "the end twice"}) {
    SCOPED_TRACE(kind);
    auto file = PageFile::Open(path);
    ASSERT_GT(file->pageCount(), 3 * 64u);  // several read-ahead blocks and a partial one
    std::array<std::uint8_t, kPageSize> page{};
    for (std::uint32_t number : Order(kind, file->pageCount())) {
      file->ReadRaw(number, page);
      ASSERT_TRUE(std::equal(page.begin(), page.end(), stored.begin() + std::ptrdiff_t{number} * kPageSize))
          << "page " << number;
    }
    EXPECT_THROW(file->ReadRaw(file->pageCount(), page), JetError);
  }
}

// A cached page that a caller still holds is never overwritten by the page
// that takes its cache slot.
TEST(ReaderPageFile, HeldPagesSurviveTheirCacheSlotBeingReused) {
  auto file = PageFile::Open(testing::Jet4Fixture("testV2000.mdb"));
  PageRef held = file->Read(5);
  const Page copy = *held;
  for (std::uint32_t p = 5; p < file->pageCount(); p += 64) file->Read(p + 64 < file->pageCount() ? p + 64 : p);
  for (std::uint32_t p = 1; p < file->pageCount(); ++p) file->Read(p);
  EXPECT_EQ(held->number, 5u);
  EXPECT_EQ(held->bytes, copy.bytes);
  EXPECT_EQ(file->Read(5)->bytes, copy.bytes);
}

}  // namespace
}  // namespace jet
