/*
 * Plans how rows of known sizes fall onto data pages, strictly in order and without going back to
 * fill an earlier page. Add opens a page when the current one cannot take the row, and Finish
 * closes the last.
 */
#include "jet/page/row_packing.h"

#include <utility>

#include "jet/page/data_page.h"
#include "jet/file/page_file.h"

namespace jet {
namespace {
constexpr std::size_t kSpace = kPageSize - kDataPageRowTableOffset;
}  // namespace

void RowPacker::Add(std::size_t size) {
  const std::size_t need = size + 2;
  if (onPage_ == 0 || onPage_ == kMaxRowsPerPage || used_ + need > kSpace) {
    if (onPage_ != 0) packing_.freeSpace.push_back(kSpace - used_);
    packing_.firsts.push_back(rows_);
    used_ = 0;
    onPage_ = 0;
  }
  used_ += need;
  ++onPage_;
  ++rows_;
}

RowPacking RowPacker::Finish() {
  if (onPage_ != 0) packing_.freeSpace.push_back(used_ > kSpace ? 0 : kSpace - used_);
  // Page p therefore holds rows firsts[p] up to firsts[p + 1].
  packing_.firsts.push_back(rows_);
  return std::move(packing_);
}

RowPacking PackRows(std::span<const std::size_t> sizes) {
  RowPacker packer;
  for (std::size_t size : sizes) packer.Add(size);
  return packer.Finish();
}

}  // namespace jet
