// The writers of a compaction, one file per structure: each takes the plan
// (const) and the source, and turns one source page into the bytes of its
// new page. `bytes` comes in holding the source page as read (decoded) and
// leaves holding the page for the copy. Every writer throws JetError where
// the source does not match its plan.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/compact/compact_plan.h"
#include "jet/page/data_page.h"
#include "jet/index/index_tree.h"
#include "jet/table/row.h"

namespace jet {

using PageSpan = std::span<std::uint8_t, kPageSize>;

// Table definitions (compact_write_table_def.cpp): each built whole from its
// model in the new numbering, then handed out page by page.
class TableDefWriter {
 public:
  explicit TableDefWriter(const CompactPlan& plan) : plan_(plan) {}
  // A definition page no table reaches through its chain stays as it is.
  void Write(std::uint32_t old, PageSpan bytes);

 private:
  void Build(const TablePlan& table);
  const CompactPlan& plan_;
  std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>> built_;  // not yet written, by source page
};

// Data pages of tables (compact_write_data_pages.cpp): a repacked table's
// pages laid anew, in order, from its live rows; any other table's page
// kept with its rows' ids, long-value and overflow pointers renumbered.
class DataPageWriter {
 public:
  DataPageWriter(PageFile& file, const CompactPlan& plan) : file_(file), plan_(plan) {}
  // `page` is the source page `bytes` was read from, of `table`.
  void Write(const TablePlan& table, const DataPage& page, PageSpan bytes);
  // A repacked table's page that takes the place of source page `old`,
  // laid anew (`bytes` need not hold the source page). A table's pages
  // must be asked for in ascending order.
  void WritePacked(const TablePlan& table, std::uint32_t old, PageSpan bytes);

 private:
  // Where a repacked table's laying has got to among its live rows.
  struct Cursor {
    std::size_t page = 0;
    std::size_t slot = 0;
    PageRef source;                // the page under the cursor
    std::optional<DataPage> data;  // and parsed, once
    std::string where;             // the table, for errors
  };
  void BuildPackedPage(const TablePlan& table, Cursor& cursor, std::size_t j, PageSpan bytes);
  void PatchRow(const TablePlan& table, Bytes row, std::span<std::uint8_t> out, const std::string& where) const;
  PageFile& file_;
  const CompactPlan& plan_;
  std::map<std::uint32_t, Cursor> cursors_;  // by table
  // Scratch for one packed page, kept to spare an allocation per page.
  std::vector<Bytes> rows_;
  std::vector<bool> patch_;       // whether a row of rows_ holds anything to renumber
  std::vector<PageRef> holders_;  // the pages rows_ point into
  mutable std::vector<RawField> fields_;  // of the row PatchRow renumbers
};

// Long-value pages (compact_write_long_values.cpp): a packed page laid anew
// from its column's rows, any other with its chain links renumbered.
void WriteLongValuePage(PageFile& file, const CompactPlan& plan, const DataPage& page, PageSpan bytes);

// Index pages (compact_write_indexes.cpp): a densely rebuilt index built
// whole, then handed out page by page; any other page rewritten with its
// entries renumbered.
class IndexWriter {
 public:
  IndexWriter(PageFile& file, const CompactPlan& plan) : file_(file), plan_(plan) {}
  void Write(std::uint32_t old, PageSpan bytes);
  // A page the plan added at the end of the file for a relaid index.
  void WriteAdded(std::uint32_t slot, PageSpan bytes);

 private:
  // A rebuilt index is laid out page by page as the copy reaches its pages
  // (they come in the order of the tree's levels, leaves first): its
  // entries are read from the source as the leaves need them, and only
  // one entry per page is kept for the level above.
  struct Rebuild {
    std::optional<IndexEntryCursor> source;  // the leaves' entries, in order
    std::size_t next = 0;                    // the rebuilt page to lay next
    std::size_t level = 0, inLevel = 0, levelFirst = 0;
    std::vector<IndexEntry> below;  // above the leaves: one entry per page of the level below
    std::size_t belowAt = 0;
    std::vector<IndexEntry> above;  // gathered for the next level
  };
  void LayNext(const IndexPlan& index, Rebuild& rebuild, std::uint32_t slot, PageSpan bytes);
  void WriteRebuilt(std::size_t index, std::uint32_t slot, PageSpan bytes);
  PageFile& file_;
  const CompactPlan& plan_;
  std::map<std::size_t, Rebuild> rebuilds_;  // by index in the plan, while being laid
  std::vector<IndexEntry> mine_;             // scratch: one page's entries
};

// Usage maps (compact_write_usage_maps.cpp).
// A page of map rows the plan moved together: laid anew, each rewritten.
void WriteMapRowsPage(PageFile& file, const CompactPlan& plan, const std::vector<std::uint32_t>& rows,
                      PageSpan bytes);
// The map rows a data page kept in place holds, rewritten where they stand.
void RewriteMapRows(const CompactPlan& plan, const DataPage& page, PageSpan bytes);
// A reference map's page (type 0x05); one no map reaches stays as it is.
void WriteMapPage(const CompactPlan& plan, std::uint32_t old, PageSpan bytes);

}  // namespace jet
