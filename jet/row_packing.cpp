/*
 * Spreads rows, given only their sizes, over data pages in the order given: a page closes when the
 * next row does not fit or it is at its row limit.
 */
#include "jet/row_packing.h"

#include "jet/data_page.h"
#include "jet/page_file.h"

namespace jet {

RowPacking PackRows(std::span<const std::size_t> sizes) {
  constexpr std::size_t kSpace = kPageSize - kDataPageRowTableOffset;
  RowPacking packing;
  std::size_t used = 0, onPage = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t need = sizes[i] + 2;
    if (onPage == 0 || onPage == kMaxRowsPerPage || used + need > kSpace) {
      if (onPage != 0) packing.freeSpace.push_back(kSpace - used);
      packing.firsts.push_back(static_cast<std::uint32_t>(i));
      used = 0;
      onPage = 0;
    }
    used += need;
    ++onPage;
  }
  if (onPage != 0) packing.freeSpace.push_back(used > kSpace ? 0 : kSpace - used);
  // This closing entry makes page p hold rows firsts[p] to firsts[p + 1] - 1; no rows give {0}.
  packing.firsts.push_back(static_cast<std::uint32_t>(sizes.size()));
  return packing;
}

}  // namespace jet
