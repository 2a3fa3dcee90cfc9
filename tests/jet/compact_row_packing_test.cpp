// Where densely laid rows break into pages: the plan the compactor follows
// for table rows, long values and usage-map rows, checked without writing.
#include <gtest/gtest.h>

#include <vector>

#include "jet/page/row_packing.h"

namespace jet {
namespace {

TEST(CompactRowPacking, BreaksWhereTheNextRowNoLongerFits) {
  constexpr std::size_t kSpace = 4096 - 14;  // after the data page header
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> firsts;
    std::vector<std::size_t> freeSpace;
  };
  for (const Case& c : {
           Case{"no rows, no page", {}, {0}, {}},
           Case{"one row", {100}, {0, 1}, {kSpace - 102}},
           Case{"exactly full", {kSpace - 2, 1}, {0, 1, 2}, {0, kSpace - 3}},
           Case{"one byte over", {kSpace / 2 - 2, kSpace / 2 - 1}, {0, 1, 2},
                {kSpace / 2, kSpace - (kSpace / 2 + 1)}},
           Case{"two fill one page", {kSpace / 2 - 2, kSpace / 2 - 2}, {0, 2}, {0}},
           Case{"255 rows a page at most", std::vector<std::size_t>(256, 1), {0, 255, 256},
                {kSpace - 255 * 3, kSpace - 3}},
       }) {
    const RowPacking packing = PackRows(c.sizes);
    EXPECT_EQ(packing.firsts, c.firsts) << c.name;
    EXPECT_EQ(packing.freeSpace, c.freeSpace) << c.name;
    EXPECT_EQ(packing.pages(), c.firsts.size() - 1) << c.name;
    // Rows taken one at a time (a table's plan) break in the same places.
    RowPacker packer;
    for (std::size_t size : c.sizes) packer.Add(size);
    const RowPacking streamed = packer.Finish();
    EXPECT_EQ(streamed.firsts, c.firsts) << c.name;
    EXPECT_EQ(streamed.freeSpace, c.freeSpace) << c.name;
  }
}

}  // namespace
}  // namespace jet
