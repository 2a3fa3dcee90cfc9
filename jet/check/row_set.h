// RowSet: a set of rows on a fixed list of pages, as bits; what the checker
// keeps of a table's live rows and of the rows that hold other rows' data.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "jet/base/format.h"

namespace jet {

// A set of rows on a fixed, sorted list of pages: 256 bits a page while
// rows are being added, so its size follows the page count, not the row
// count (9 million rows of a 200 MB file take 1.6 MB). Once whole, it can be
// narrowed to the words its rows need on each page (most pages hold far
// fewer than 256 rows), and an empty set of that shape made beside it.
class RowSet {
 public:
  RowSet() = default;
  explicit RowSet(std::vector<std::uint32_t> pages) : pages_(std::move(pages)), bits_(pages_.size() * 4, 0) {}

  // An empty set of the same pages and shape as `other`: it takes only the
  // rows that `other`'s shape has room for.
  static RowSet EmptyLike(const RowSet& other) {
    RowSet set;
    set.pages_ = other.pages_;
    set.first_ = other.first_;
    set.bits_.assign(other.bits_.size(), 0);
    return set;
  }

  // Keeps on each page only the words up to its last row in the set. The
  // set takes no row later on a page than those it holds now.
  void Narrow() {
    if (!first_.empty()) return;
    std::vector<std::uint32_t> first(pages_.size() + 1, 0);
    std::size_t words = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      std::size_t used = 4;
      while (used > 0 && bits_[i * 4 + used - 1] == 0) --used;
      first[i] = static_cast<std::uint32_t>(words);
      std::copy_n(bits_.begin() + static_cast<std::ptrdiff_t>(i * 4), used,
                  bits_.begin() + static_cast<std::ptrdiff_t>(words));
      words += used;
    }
    first[pages_.size()] = static_cast<std::uint32_t>(words);
    bits_.resize(words);
    bits_.shrink_to_fit();
    first_ = std::move(first);
  }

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
  // without looking it up (before Narrow only).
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
  // Forgets the rows marked, not yet counted, on pages()[index] (before Narrow only).
  void ClearAt(std::size_t index) { std::fill_n(bits_.begin() + static_cast<std::ptrdiff_t>(index * 4), 4, 0); }
  bool Contains(RowPointer row) const {
    const std::uint64_t* word = const_cast<RowSet*>(this)->Word(row);
    return word != nullptr && (*word & (std::uint64_t{1} << (row.row % 64))) != 0;
  }
  std::uint64_t size() const { return count_; }
  // Calls fn for every row in this set but not in other (same pages and shape).
  template <typename Fn>
  void ForEachMissingFrom(const RowSet& other, Fn fn) const {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      const std::size_t begin = First(i), end = First(i + 1);
      for (std::size_t w = begin; w < end; ++w) {
        std::uint64_t rest = bits_[w] & ~other.bits_[w];
        while (rest != 0) {
          const int bit = std::countr_zero(rest);
          rest &= rest - 1;
          fn(RowPointer{pages_[i], static_cast<std::uint8_t>((w - begin) * 64 + static_cast<std::size_t>(bit))});
        }
      }
    }
  }
  const std::vector<std::uint32_t>& pages() const { return pages_; }

 private:
  // The first word of pages()[index]; one past the last page, the end.
  std::size_t First(std::size_t index) const { return first_.empty() ? index * 4 : first_[index]; }
  std::uint64_t* Word(RowPointer row) {
    auto it = std::lower_bound(pages_.begin(), pages_.end(), row.page);
    if (it == pages_.end() || *it != row.page) return nullptr;
    const std::size_t index = static_cast<std::size_t>(it - pages_.begin());
    const std::size_t word = First(index) + row.row / 64;
    return word < First(index + 1) ? &bits_[word] : nullptr;
  }

  std::vector<std::uint32_t> pages_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> first_;  // once narrowed: per page its first word, then the end
  std::uint64_t count_ = 0;
};

// A set of rows anywhere in a file: what the checker keeps of the rows that
// hold other rows' data (long-value rows, overflow targets). Those rarely
// pass row 63 of their page, so each page has one word for rows 0-63, and
// the later rows' words come a block of pages at a time, where some row
// needs them: 8 bytes a page rather than 32, in a file of any kind.
class FileRowSet {
 public:
  explicit FileRowSet(std::uint32_t pageCount)
      : low_(pageCount, 0), high_((std::size_t{pageCount} + kBlockPages - 1) / kBlockPages) {}

  // Adds a row; false when it was there already or its page is past the file.
  bool Insert(RowPointer row) {
    if (row.page >= low_.size()) return false;
    std::uint64_t& word = row.row < 64 ? low_[row.page] : HighWord(row);
    const std::uint64_t mask = std::uint64_t{1} << (row.row % 64);
    if ((word & mask) != 0) return false;
    word |= mask;
    return true;
  }
  // Safe beside other readers while nothing is inserted.
  bool Contains(RowPointer row) const {
    if (row.page >= low_.size()) return false;
    if (row.row < 64) return (low_[row.page] >> row.row & 1) != 0;
    const auto& block = high_[row.page / kBlockPages];
    return block && ((*block)[(row.page % kBlockPages) * 3 + row.row / 64 - 1] >> (row.row % 64) & 1) != 0;
  }

 private:
  static constexpr std::size_t kBlockPages = 256;
  using Block = std::array<std::uint64_t, kBlockPages * 3>;  // rows 64-255 of each page
  std::uint64_t& HighWord(RowPointer row) {
    auto& block = high_[row.page / kBlockPages];
    if (!block) block = std::make_unique<Block>(Block{});
    return (*block)[(row.page % kBlockPages) * 3 + row.row / 64 - 1];
  }
  std::vector<std::uint64_t> low_;
  std::vector<std::unique_ptr<Block>> high_;
};

}  // namespace jet
