/*
 * Decodes a page's header and row offset table once, in the constructor, so that the accessors can
 * serve rows from slots_ without parsing again. Rows are laid from the end of the page backwards,
 * so a row's end is not stored but taken from the start of the row before it.
 */
#include "jet/page/data_page.h"

#include <cstring>

namespace jet {

DataPage::DataPage(PageRef page) : page_(std::move(page)) {
  // Every field read here lies inside the page, so the only failures are
  // the checks below; their text names the page only when one is thrown.
  auto where = [this] { return "data page " + std::to_string(page_->number); };
  Bytes b = page_->view();
  if (b[0] != kPageData) {
    throw JetError(ErrorKind::Corrupt, where() + ": page type is " + std::to_string(b[0]) + ", not a data page");
  }
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  auto u16 = [&b](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
  freeSpace_ = u16(kDataPageFreeSpaceOffset);
  owner_ = u16(kDataPageOwnerOffset) | (std::uint32_t{u16(kDataPageOwnerOffset + 2)} << 16);
  std::uint16_t count = u16(kDataPageRowCountOffset);
  // Three rows put the end at 14 + 6 = 20. Checking it before the loop keeps each table read
  // inside the page.
  std::size_t tableEnd = kDataPageRowTableOffset + std::size_t{count} * 2;
  if (tableEnd > kPageSize) {
    throw JetError(ErrorKind::Corrupt, where() + ": row count " + std::to_string(count) + " does not fit the page");
  }
  if (count > kRowNumbersPerPage) {
    throw JetError(ErrorKind::Corrupt, where() + ": row count " + std::to_string(count) +
                                           " is more than a row pointer can number (" +
                                           std::to_string(kRowNumbersPerPage) + ")");
  }
  slots_.resize(count);
  std::uint16_t end = kPageSize;
  for (std::size_t i = 0; i < count; ++i) {
    RowSlot& s = slots_[i];
    s.raw = u16(kDataPageRowTableOffset + 2 * i);
    // Strips the flags: raw 0x8700 is a deleted row that starts at 0x0700.
    s.start = s.raw & kRowOffsetMask;
    s.end = end;
    // Deleted rows may have been given zero length; only live rows must fit.
    if (!s.deleted() && (s.start < tableEnd || s.start > s.end)) {
      throw JetError(ErrorKind::Corrupt, where() + ": row " + std::to_string(i) + " has offset " +
                                             std::to_string(s.start) + " outside [" + std::to_string(tableEnd) +
                                             ", " + std::to_string(s.end) + "]");
    }
    // Only a plausible start may bound the next row. With starts 1900, 0 (deleted) and 1800, the
    // deleted row leaves end at 1900, so the third row is [1800, 1900).
    if (s.start >= tableEnd && s.start <= s.end) end = s.start;
  }
}

void DataPage::ThrowNoRow(std::size_t row) const {
  throw JetError(ErrorKind::Corrupt, "data page " + std::to_string(page_->number) + ": no row " + std::to_string(row) +
                                         " (" + std::to_string(slots_.size()) + " rows)");
}

void DataPage::ThrowNoExtent(std::size_t row) const {
  throw JetError(ErrorKind::Corrupt,
                 "data page " + std::to_string(page_->number) + ": row " + std::to_string(row) + " has no valid extent");
}

// These are the same four bytes the constructor reads into owner_, so on such a page owner() is
// not a page number.
bool DataPage::isLongValuePage() const { return std::memcmp(page_->bytes.data() + 4, "LVAL", 4) == 0; }

}  // namespace jet
