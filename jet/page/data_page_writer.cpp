// Writes the rows of a data page; the reader is data_page.cpp.
#include <algorithm>

#include "jet/page/data_page.h"

namespace jet {

// The header, the offset table with one more entry and the row itself must end at or before the
// rows already laid. With two rows laid and end_ at 100, header and table take 14 + 6 = 20 bytes,
// so 80 bytes fit and 81 do not.
bool DataPageFill::Room(std::size_t size) const {
  return size + 2 * (rows_ + 1) + kDataPageRowTableOffset <= end_;
}

// The row limit is tested here and not in Add, which checks only the room.
bool DataPageFill::Fits(std::size_t size) const { return rows_ < kMaxRowsPerPage && Room(size); }

std::uint16_t DataPageFill::Add(std::span<std::uint8_t, kPageSize> page, Bytes row, std::uint16_t flags) {
  if (!Room(row.size())) {
    throw JetError(ErrorKind::Corrupt, "data page: row " + std::to_string(rows_) + " does not fit");
  }
  // Room has passed, so this cannot go below zero.
  const std::size_t start = end_ - row.size();
  std::copy(row.begin(), row.end(), page.begin() + static_cast<std::ptrdiff_t>(start));
  PutU16(page, kDataPageRowTableOffset + 2 * rows_, static_cast<std::uint16_t>(start | flags));
  end_ = start;
  ++rows_;
  PutU16(page, kDataPageRowCountOffset, static_cast<std::uint16_t>(rows_));
  // The gap between table and rows: end_ 100 with three rows leaves 100 - 14 - 6 = 80.
  PutU16(page, kDataPageFreeSpaceOffset, static_cast<std::uint16_t>(end_ - kDataPageRowTableOffset - 2 * rows_));
  return static_cast<std::uint16_t>(start);
}

std::vector<std::uint16_t> LayDataPageRows(std::span<std::uint8_t, kPageSize> page, std::span<const Bytes> rows,
                                           std::span<const std::uint16_t> flags) {
  // Starts at the table, so the type and owner bytes before it survive.
  std::fill(page.begin() + kDataPageRowTableOffset, page.end(), std::uint8_t{0});
  // An empty page still notes its count and free space.
  PutU16(page, kDataPageRowCountOffset, 0);
  PutU16(page, kDataPageFreeSpaceOffset, static_cast<std::uint16_t>(kPageSize - kDataPageRowTableOffset));
  DataPageFill fill;
  std::vector<std::uint16_t> starts;
  starts.reserve(rows.size());
  // Row n gets slot n, and flags 0 when none are given.
  for (std::size_t n = 0; n < rows.size(); ++n) starts.push_back(fill.Add(page, rows[n], n < flags.size() ? flags[n] : 0));
  return starts;
}

}  // namespace jet
