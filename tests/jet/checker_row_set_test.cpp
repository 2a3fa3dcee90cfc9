// FileRowSet: the checker's set of rows that hold other rows' data, one word
// a page with later rows' words made on demand.
#include <gtest/gtest.h>

#include "jet/check/row_set.h"

namespace jet {
namespace {

TEST(FileRowSet, EachRowOnceAnywhereInTheFileAndNothingPastIt) {
  constexpr std::uint32_t kPages = 700;  // blocks of later rows: 0-255, 256-511, 512-699
  FileRowSet set(kPages);
  const RowPointer rows[] = {{0, 0}, {0, 63}, {0, 64}, {0, 255}, {255, 127}, {256, 64}, {699, 200}, {699, 1}};
  for (RowPointer row : rows) {
    EXPECT_FALSE(set.Contains(row)) << row.page << ":" << int{row.row};
    EXPECT_TRUE(set.Insert(row)) << row.page << ":" << int{row.row};
  }
  for (RowPointer row : rows) {
    EXPECT_TRUE(set.Contains(row)) << row.page << ":" << int{row.row};
    EXPECT_FALSE(set.Insert(row)) << "a second use of " << row.page << ":" << int{row.row};
  }
  // Neighbours of the rows taken stay free, within a word and across blocks.
  for (RowPointer row : {RowPointer{0, 62}, RowPointer{0, 65}, RowPointer{1, 64}, RowPointer{255, 128},
                         RowPointer{257, 64}, RowPointer{698, 200}, RowPointer{512, 200}}) {
    EXPECT_FALSE(set.Contains(row)) << row.page << ":" << int{row.row};
  }
  EXPECT_FALSE(set.Insert({kPages, 0}));
  EXPECT_FALSE(set.Insert({kPages + 300, 100}));
  EXPECT_FALSE(set.Contains({kPages, 0}));
}

}  // namespace
}  // namespace jet
