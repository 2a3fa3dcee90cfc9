// DataPage: a data page (type 0x01) and its table of row offsets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/file/page_file.h"

namespace jet {

inline constexpr std::size_t kDataPageFreeSpaceOffset = 2;
inline constexpr std::size_t kDataPageOwnerOffset = 4;
inline constexpr std::size_t kDataPageRowCountOffset = 12;
inline constexpr std::size_t kDataPageRowTableOffset = 14;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;
// The row holds only a 4-byte pointer to where its data lives.
inline constexpr std::uint16_t kRowOverflowFlag = 0x4000;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
// A row pointer numbers a page's rows with one byte: a page read may hold
// 256 of them. Pages we write hold at most 255, as Access's own do, so that
// no row number is ever 0xFF.
inline constexpr std::size_t kRowNumbersPerPage = 256;
inline constexpr std::size_t kMaxRowsPerPage = 255;

// One entry of the row offset table: the row occupies [start, end).
struct RowSlot {
  std::uint16_t raw = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  bool deleted() const { return (raw & kRowDeletedFlag) != 0; }
  bool overflow() const { return (raw & kRowOverflowFlag) != 0; }
};

class DataPage {
 public:
  // Throws JetError(Corrupt, "data page N: ...") when the page is not a data
  // page or its offset table does not fit the page.
  explicit DataPage(PageRef page);

  std::uint32_t number() const { return page_->number; }
  std::uint32_t owner() const { return owner_; }
  std::uint16_t freeSpace() const { return freeSpace_; }
  std::size_t rowCount() const { return slots_.size(); }
  const RowSlot& slot(std::size_t row) const {
    if (row >= slots_.size()) ThrowNoRow(row);
    return slots_[row];
  }
  // The bytes of a row (deleted rows too); throws for a row number out of range.
  Bytes row(std::size_t row) const {
    const RowSlot& s = slot(row);
    if (s.start > s.end || s.end > kPageSize) ThrowNoExtent(row);
    return page_->view().subspan(s.start, s.end - s.start);
  }
  const Page& page() const { return *page_; }
  // True when the page carries "LVAL" where others name their owner.
  bool isLongValuePage() const;

 private:
  // Kept out of line: rows are read on every pass, failures are rare.
  [[noreturn]] void ThrowNoRow(std::size_t row) const;
  [[noreturn]] void ThrowNoExtent(std::size_t row) const;

  PageRef page_;
  std::uint32_t owner_ = 0;
  std::uint16_t freeSpace_ = 0;
  std::vector<RowSlot> slots_;
};

// The rows of a data page laid one at a time as Access lays them: from the
// end of the page backwards, the offset table after the header (each entry
// the row's start with its flags: kRowDeletedFlag, kRowOverflowFlag), the
// row count and the free space kept up to date with every row. The first
// bytes of the header (type, owner or "LVAL") are the caller's; the rest of
// the page must start zeroed.
class DataPageFill {
 public:
  // Whether a row of `size` bytes with its offset entry still fits, on a
  // page that holds fewer than kMaxRowsPerPage rows.
  bool Fits(std::size_t size) const;
  // Lays `row` and returns its start. Throws JetError(Corrupt) when it
  // does not fit the page.
  std::uint16_t Add(std::span<std::uint8_t, kPageSize> page, Bytes row, std::uint16_t flags = 0);
  std::size_t rows() const { return rows_; }

 private:
  bool Room(std::size_t size) const;
  std::size_t rows_ = 0;
  std::size_t end_ = kPageSize;
};

// Lays `rows` on a page whose header's first bytes are set, after zeroing
// the rest (see DataPageFill). Returns each row's start, for rewriting the
// rows in place. Throws JetError(Corrupt) when the rows do not fit. flags is
// empty or has one entry per row.
std::vector<std::uint16_t> LayDataPageRows(std::span<std::uint8_t, kPageSize> page, std::span<const Bytes> rows,
                                           std::span<const std::uint16_t> flags = {});

}  // namespace jet
