// RowPacking: where rows laid densely in order break into data pages; the
// compactor's plan for table rows, long values and usage-map rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/page/data_page.h"

namespace jet {

struct RowPacking {
  // Index of the first row of each page, then the number of rows.
  std::vector<std::uint32_t> firsts;
  // What each page has left: the free space its header will note.
  std::vector<std::size_t> freeSpace;
  std::size_t pages() const { return freeSpace.size(); }
};

// Lays rows of the given sizes on pages in order, each page taking rows while
// they and their 2-byte offsets fit after the header and it has fewer than
// kMaxRowsPerPage. No rows give no pages. A row larger than a page still
// gets a page of its own (the writer then refuses it).
RowPacking PackRows(std::span<const std::size_t> sizes);

// The same packing taken one row at a time, so that a table of millions of
// rows is planned without holding their sizes.
class RowPacker {
 public:
  void Add(std::size_t size);
  // The packing of the rows added; the packer is spent.
  RowPacking Finish();

 private:
  RowPacking packing_;
  std::size_t used_ = 0, onPage_ = 0;
  std::uint32_t rows_ = 0;
};

}  // namespace jet
