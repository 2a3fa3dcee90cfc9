// CompactPlan: what a compaction will write, decided from the source alone:
// which source pages live and their new numbers, and what each table, long
// value, usage map and index becomes. Computing it writes no byte; the
// writers (compact_write.h) only carry it out.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "jet/file/page_file.h"
#include "jet/table/table_def.h"
#include "jet/page/usage_map.h"

namespace jet {

class Database;

inline constexpr std::uint32_t kNoPage = UINT32_MAX;

// Which source page becomes which page of the copy.
struct PageMap {
  std::vector<bool> live;             // per source page: the copy keeps it
  std::vector<bool> fixed;            // per source page: it keeps its number (the header, the global map)
  std::vector<std::uint32_t> newOf;   // per source page: its new number, or kNoPage
  std::vector<std::uint32_t> oldOf;   // per new page: the source page it copies, or kNoPage
  std::vector<std::uint32_t> holes;   // new pages no source page takes, ascending: free in the copy
  std::uint32_t count = 0;            // pages of the copy
};

// A usage map row to be rewritten for the new page numbers.
struct MapJob {
  RowPointer location;          // in source numbering
  std::uint8_t kind = kUsageMapInline;
  std::vector<std::uint32_t> pages;     // source numbering
  std::vector<std::uint32_t> mapPages;  // reference maps: source numbering, 0 = none
  bool global = false;                  // the global map lists free pages
  bool emptied = false;                 // the copy's map lists no page and has no map page
  // A long-value column's map: its owned pages, or those with room.
  std::optional<std::size_t> longColumn;  // in CompactPlan::longColumns
  bool freeSpace = false;
};

// The long values of one memo or OLE column: the rows its live rows
// reference, in order of first reference, each once, and where they go.
struct LongColumnPlan {
  std::uint32_t table = 0;  // definition page, source numbering
  std::uint16_t column = 0;
  std::vector<std::uint32_t> rows;   // raw row pointers, source numbering
  std::vector<std::uint32_t> pages;  // source pages holding them, ascending
  // Kept in place: of `pages`, those with room for another value.
  std::vector<std::uint32_t> pagesWithRoom;
  // Repacked: packed page j holds rows [packed[j], packed[j + 1]) and takes
  // the place of source page homes[j]; freeSpace[j] is what it has left.
  std::vector<std::uint32_t> packed;
  std::vector<std::uint32_t> homes;
  std::vector<std::size_t> freeSpace;
  std::vector<std::uint16_t> sizes;  // per row of `rows`: its stored size
};

// One real index rebuilt densely. Pages are laid out level by level, leaves
// first, the root last; rebuilt page i takes the place of homes[i], the
// lowest of the index's own source pages, and the rest are dropped.
struct IndexPlan {
  std::uint32_t table = 0;        // definition page, source numbering
  std::uint32_t index = 0;        // real index number
  std::uint32_t sourceRoot = 0;
  std::vector<std::uint32_t> sourcePages;            // ascending
  std::uint32_t leaf8 = 0, node8 = 0;                // bytes Access does not document, as found
  std::uint8_t leaf26 = 0, node26 = 1;
  std::vector<std::vector<std::uint32_t>> levels;    // per level from the leaves up: entries (or children) per page
  std::vector<std::uint32_t> homes;                  // empty: rewritten page for page instead
  // Laid out again from the real entry bytes: the pages the tree takes past
  // its own source pages, added at the end of the file, in the new numbering.
  std::vector<std::uint32_t> extraSlots;
};

// Where an index over an object id keeps it in its keys.
struct IdKey {
  std::size_t offset = 0;  // of the column's flag byte in the key
  bool ascending = true;
};

// A set of slots of each of a table's data pages, filled page by page. A
// page whose slots in the set are its first n (a page without deleted rows)
// keeps only n; any other keeps the words up to its last slot in the set. A
// large file has hundreds of thousands of pages: this is about 6 bytes a
// page where a fixed 256 bits would be 32.
class PageSlots {
 public:
  // Opens the set of the next page, closing the one before.
  void AddPage() {
    Close();
    open_ = true;
  }
  // Adds slot `slot` of the page opened last.
  void SetOnLast(std::size_t slot) { scratch_[slot / 64] |= std::uint64_t{1} << (slot % 64); }
  // Closes the last page: the set is whole, and may be read.
  void Finish() {
    Close();
    words_.shrink_to_fit();
  }

  bool Test(std::size_t page, std::size_t slot) const {
    if (slot < prefix_[page]) return true;
    const std::size_t word = first_[page] + slot / 64;
    return word < first_[page + 1] && (words_[word] >> (slot % 64) & 1) != 0;
  }
  // Slots of the page below `slot` that are in the set.
  std::uint32_t CountBelow(std::size_t page, std::size_t slot) const {
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(slot, prefix_[page]));
    const std::size_t end = std::min<std::size_t>(first_[page] + slot / 64, first_[page + 1]);
    for (std::size_t w = first_[page]; w < end; ++w) count += static_cast<std::uint32_t>(std::popcount(words_[w]));
    if (slot % 64 != 0 && end < first_[page + 1]) {
      count += static_cast<std::uint32_t>(std::popcount(words_[end] & ((std::uint64_t{1} << (slot % 64)) - 1)));
    }
    return count;
  }
  // No slot of the page from this one on is in the set.
  std::size_t Slots(std::size_t page) const {
    return std::max<std::size_t>(prefix_[page], std::size_t{first_[page + 1] - first_[page]} * 64);
  }
  std::size_t pages() const { return prefix_.size(); }
  bool empty() const { return pages() == 0 && !open_; }
  void reserve(std::size_t pages) {
    first_.reserve(pages + 1);
    prefix_.reserve(pages);
  }

 private:
  void Close() {
    if (!open_) return;
    open_ = false;
    if (first_.empty()) first_.push_back(0);
    std::size_t used = scratch_.size();
    while (used > 0 && scratch_[used - 1] == 0) --used;
    std::size_t count = 0;
    for (std::size_t w = 0; w < used; ++w) count += static_cast<std::size_t>(std::popcount(scratch_[w]));
    // The first `count` slots, and no other?
    bool prefix = true;
    for (std::size_t w = 0; w < used && prefix; ++w) {
      const std::size_t bits = std::min<std::size_t>(64, count - w * 64);
      prefix = scratch_[w] == (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1);
    }
    if (prefix) {
      prefix_.push_back(static_cast<std::uint16_t>(count));
    } else {
      prefix_.push_back(0);
      words_.insert(words_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    first_.push_back(static_cast<std::uint32_t>(words_.size()));
    scratch_.fill(0);
  }
  std::vector<std::uint32_t> first_;   // per page: its first word, then the end
  std::vector<std::uint16_t> prefix_;  // per page: its first slots in the set, when they are all of them
  std::vector<std::uint64_t> words_;
  std::array<std::uint64_t, 4> scratch_{};  // the page being filled
  bool open_ = false;
};

struct TablePlan {
  TableDef def;
  std::vector<std::uint32_t> rootHome;  // per real index: the source page its rebuilt root takes, or 0
  std::vector<std::uint32_t> rootSlot;  // per real index: its relaid root in the new numbering, or 0
  std::vector<std::size_t> idColumns;           // columns holding object ids
  std::vector<std::vector<IdKey>> idKeys;       // per real index, where its keys hold ids

  // Repacking: the live rows, in storage order, are laid on as few pages as
  // they need, which take the places of the table's first data pages.
  bool repack = false;
  std::vector<std::uint32_t> dataPages;                  // ascending, source numbering
  // For a table with indexes, whose entries point at its rows: per data
  // page, the ordinal of its first live row and which slots are live rows.
  std::vector<std::uint32_t> firstOrdinal;
  PageSlots liveSlots;
  // Per data page, for tables with memo or OLE columns: the live rows
  // holding a long value stored outside them, the only ones whose bytes
  // change besides ids.
  PageSlots longValueSlots;
  std::vector<std::uint32_t> packedFirstOrdinal;         // per packed page, plus the total; empty unless repacked
};

struct CompactPlan {
  PageMap pages;

  // Tables, by definition page (source numbering). Tables are renumbered
  // with their definition pages, which are their ids.
  std::map<std::uint32_t, TablePlan> tables;
  std::map<std::uint32_t, std::uint32_t> idMap;  // table id (old definition page) -> new
  std::set<std::uint32_t> newTableIds;
  std::vector<std::uint32_t> overflowTargets;  // raw row pointers of rows an overflow row leads through or to, sorted

  // Usage maps, by raw row pointer of their row.
  std::map<std::uint32_t, MapJob> maps;
  std::map<std::uint32_t, std::vector<std::uint8_t>> mapRowsByPage;                // page -> its map rows
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> mapPageOwner;  // map page -> (map, range)
  std::map<std::uint32_t, std::vector<std::uint32_t>> mapHome;  // page -> the map rows laid on it
  std::map<std::uint32_t, std::uint32_t> movedMapRow;           // map row -> its new place, source numbering

  // Long values.
  std::vector<std::uint32_t> chainRows;      // raw row pointers of long value rows with a next pointer, sorted
  std::vector<bool> longValuePages;          // per source page: it holds long value rows
  bool longValuesBesideOthers = false;       // some long value row is on a page not marked LVAL
  std::vector<LongColumnPlan> longColumns;
  bool longValuesPacked = false;
  // Sorted vectors rather than maps: a 2 GiB file holds millions of long-value rows.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> newLongRow;  // long-value row -> its packed place, sorted
  struct PackedLongHome {
    std::uint32_t page = 0;  // source numbering
    std::uint32_t column = 0;  // in longColumns
    std::uint32_t packed = 0;  // its packed page
  };
  std::vector<PackedLongHome> packedLongHome;  // by page, ascending

  // Indexes.
  std::vector<IndexPlan> indexes;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> indexOfPage;  // -> (table, real index)
  std::map<std::uint32_t, std::size_t> rebuiltHome;     // source page -> its rebuilt index in `indexes`
  std::map<std::uint32_t, std::size_t> extraIndexPage;  // added page (new numbering) -> its index in `indexes`
  std::map<std::uint32_t, std::vector<std::uint32_t>> extraOfMap;  // index page map (raw row pointer) -> added pages

  // ---- the new numbering; each throws JetError for what the plan drops --

  std::uint32_t NewPage(std::uint32_t old, const char* what) const;
  // A raw row pointer moved with its page; 0 (no row) stays.
  std::uint32_t NewRowPointer(std::uint32_t raw, const char* what) const;
  // Where a usage map row goes, as a raw row pointer.
  std::uint32_t NewMapPointer(std::uint32_t raw, const char* what) const;
  // Where a long-value row goes, as a raw row pointer.
  std::uint32_t NewLongRow(std::uint32_t raw, const char* what) const;
  // Whether an id that is not renumbered keeps its place, in the signed order
  // of the indexes over ids, among the tables' ids that are.
  bool KeepsItsPlace(std::uint32_t id) const;
  // An id as it reads after renumbering; an id that is no table's must not
  // come to name one of the renumbered tables, nor be passed by them
  // (JetError NotImplemented).
  std::uint32_t NewId(std::uint32_t old) const;
  // Where a row of a repacked table goes, as a raw row pointer.
  std::uint32_t NewRowOf(const TablePlan& table, std::uint32_t page, std::uint8_t row) const;
  // The pages a usage map lists in the copy, ascending.
  std::vector<std::uint32_t> NewMapPages(const MapJob& job) const;
  // A long-value column's pages in the copy, ascending: those holding its
  // values, or of them those with room for another value.
  std::vector<std::uint32_t> NewLongColumnPages(const LongColumnPlan& column, bool withRoom) const;
};

// Plans the compaction of a checked database. Throws JetError where the
// source holds something the copy cannot keep (Corrupt, NotImplemented).
CompactPlan PlanCompaction(Database& db);

}  // namespace jet
