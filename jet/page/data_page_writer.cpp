// Writes the rows of a data page; the reader is data_page.cpp.
#include <algorithm>

#include "jet/page/data_page.h"

namespace jet {

std::vector<std::uint16_t> LayDataPageRows(std::span<std::uint8_t, kPageSize> page, std::span<const Bytes> rows,
                                           std::span<const std::uint16_t> flags) {
  std::fill(page.begin() + kDataPageRowTableOffset, page.end(), std::uint8_t{0});
  std::vector<std::uint16_t> starts;
  starts.reserve(rows.size());
  std::size_t end = kPageSize;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const Bytes row = rows[n];
    if (row.size() + 2 * (n + 1) + kDataPageRowTableOffset > end) {
      throw JetError(ErrorKind::Corrupt, "data page: row " + std::to_string(n) + " does not fit");
    }
    const std::size_t start = end - row.size();
    std::copy(row.begin(), row.end(), page.begin() + static_cast<std::ptrdiff_t>(start));
    const std::uint16_t flag = n < flags.size() ? flags[n] : 0;
    PutU16(page, kDataPageRowTableOffset + 2 * n, static_cast<std::uint16_t>(start | flag));
    starts.push_back(static_cast<std::uint16_t>(start));
    end = start;
  }
  PutU16(page, kDataPageRowCountOffset, static_cast<std::uint16_t>(rows.size()));
  PutU16(page, kDataPageFreeSpaceOffset,
         static_cast<std::uint16_t>(end - kDataPageRowTableOffset - 2 * rows.size()));
  return starts;
}

}  // namespace jet
