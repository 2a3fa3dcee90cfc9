// RowSet: a set of rows on a fixed list of pages, as bits; what the checker
// keeps of a table's live rows and of the rows that hold other rows' data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "jet/format.h"

namespace jet {

// A set of rows on a fixed, sorted list of pages: 256 bits a page, so its
// size follows the page count, not the row count (9 million rows of a 200 MB
// file take 1.6 MB).
class RowSet {
 public:
  RowSet() = default;
  explicit RowSet(std::vector<std::uint32_t> pages) : pages_(std::move(pages)), bits_(pages_.size() * 4, 0) {}

  // Adds a row; false when it was there already or its page is not covered.
  bool Insert(RowPointer row) {
    std::uint64_t* word = Word(row);
    if (word == nullptr) return false;
    const std::uint64_t mask = std::uint64_t{1} << (row.row % 64);
    if ((*word & mask) != 0) return false;
    *word |= mask;
    ++count_;
    return true;
  }
  // The same for a row on pages()[index], which a walk over pages() knows
  // without looking it up.
  bool InsertAt(std::size_t index, RowPointer row) {
    if (!MarkAt(index, row)) return false;
    ++count_;
    return true;
  }
  // InsertAt for threads that mark rows of different pages side by side:
  // each counts its own rows, and the count is added once they are done.
  bool MarkAt(std::size_t index, RowPointer row) {
    std::uint64_t& word = bits_[index * 4 + row.row / 64];
    const std::uint64_t mask = std::uint64_t{1} << (row.row % 64);
    if ((word & mask) != 0) return false;
    word |= mask;
    return true;
  }
  void AddCount(std::uint64_t rows) { count_ += rows; }
  // Forgets the rows marked, not yet counted, on pages()[index].
  void ClearAt(std::size_t index) { std::fill_n(bits_.begin() + static_cast<std::ptrdiff_t>(index * 4), 4, 0); }
  bool Contains(RowPointer row) const {
    const std::uint64_t* word = const_cast<RowSet*>(this)->Word(row);
    return word != nullptr && (*word & (std::uint64_t{1} << (row.row % 64))) != 0;
  }
  std::uint64_t size() const { return count_; }
  // Calls fn for every row in this set but not in other (same pages).
  template <typename Fn>
  void ForEachMissingFrom(const RowSet& other, Fn fn) const {
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      std::uint64_t rest = bits_[i] & ~other.bits_[i];
      while (rest != 0) {
        const int bit = std::countr_zero(rest);
        rest &= rest - 1;
        fn(RowPointer{pages_[i / 4], static_cast<std::uint8_t>((i % 4) * 64 + static_cast<std::size_t>(bit))});
      }
    }
  }
  const std::vector<std::uint32_t>& pages() const { return pages_; }

 private:
  std::uint64_t* Word(RowPointer row) {
    auto it = std::lower_bound(pages_.begin(), pages_.end(), row.page);
    if (it == pages_.end() || *it != row.page) return nullptr;
    return &bits_[static_cast<std::size_t>(it - pages_.begin()) * 4 + row.row / 64];
  }

  std::vector<std::uint32_t> pages_;
  std::vector<std::uint64_t> bits_;
  std::uint64_t count_ = 0;
};

}  // namespace jet
