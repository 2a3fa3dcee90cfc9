// SalvageWork: the state of one salvage, shared by its files: the pages it
// has mended (over the source's, which are never written), and per table the
// rows it keeps. The Salvager (salvager.h) mends the rest; salvage_index.cpp
// the indexes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jet/table/catalog.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/index_page.h"
#include "jet/file/page_file.h"
#include "jet/page/usage_map_writer.h"
#include "jet/repair/repair_report.h"
#include "jet/table/row.h"
#include "jet/table/table_def.h"

namespace jet::salvage {

// A live row kept: the slot that is its identity (what index entries point
// at) and the slot holding its bytes (another one for an overflow row).
struct KeptRow {
  RowPointer at;
  RowPointer data;
  // The long-value pages its values use, by position in TableDef::columns.
  std::vector<std::pair<std::size_t, std::uint32_t>> longValuePages;
};

struct TableWork {
  CatalogEntry entry;
  TableDef def;
  std::vector<std::uint32_t> dataPages;  // the pages that name it their owner and read as data pages
  std::vector<KeptRow> rows;             // in storage order
  std::uint64_t rowsFound = 0;
  bool lostRows = false;                 // rows dropped: its indexes are rebuilt
  // Some of its pages are lost (its map lists pages it does not own, or a
  // page it lists no longer reads): the rows its definition counts may
  // then be more than its pages show.
  bool pagesLost = false;
  std::set<std::uint32_t> listed;        // rows listed as dropped (RowPointer::raw)
  // Pages that name it their owner which its page map and the global map do
  // not both call its own: their rows are weighed against its indexes.
  std::vector<std::uint32_t> doubtfulPages;
  // Its page map reads but a page it lists no longer reads as a data page:
  // the rows of that page are lost, and a page the map leaves out cannot
  // stand in for it on its owner field alone (Access frees the old page
  // when it moves a table's rows). `mapPages` are the pages the map lists.
  bool listedPageLost = false;
  std::vector<std::uint32_t> mapPages;
  std::vector<std::uint32_t> indexPages;  // the pages of its indexes' trees in the copy
  bool definitionChanged = false;
};

class Work {
 public:
  explicit Work(PageFile& source) : source_(source), pageCount_(source.pageCount()) {}

  PageFile& source() { return source_; }
  std::uint32_t pageCount() const { return pageCount_; }
  // A page as mended so far (decoded).
  PageRef Read(std::uint32_t page);
  // The page to mend; the source's bytes until then.
  Page& Edit(std::uint32_t page);
  // A new zero page at the end of the file.
  std::uint32_t Append();
  // Leaves the last pages out of the copy (none of them mended).
  void Truncate(std::uint32_t count) { pageCount_ = count; }
  // Lays a new usage map row on a page of map rows added at the end.
  RowPointer AddMapRow(std::vector<std::uint8_t> row);
  // Records that a structure's map now lives in the row at `at`; false when
  // another structure's map was written there already (damage had two
  // structures share one map row: the second needs a row of its own).
  bool TakeMapRow(RowPointer at) { return mapRowsTaken_.insert(at.raw()).second; }
  // The pages whose rows have been taken for maps.
  std::set<std::uint32_t> MapRowPages() const;
  const std::map<std::uint32_t, std::shared_ptr<Page>>& mended() const { return mended_; }
  // The weights the source's intact keys give the characters that a text
  // sort order weighs apart (see learn_weights.h); learned on first use.
  const LearnedWeights& Weights();

  RepairReport report;

 private:
  PageFile& source_;
  std::uint32_t pageCount_;
  std::map<std::uint32_t, std::shared_ptr<Page>> mended_;
  std::uint32_t mapPage_ = 0;  // the added page new map rows go on, 0 = none yet
  std::vector<std::vector<std::uint8_t>> mapRows_;
  std::unordered_set<std::uint32_t> mapRowsTaken_;  // RowPointer::raw
  std::optional<LearnedWeights> weights_;
};

// The key an index entry holds for a kept row; nothing when one of the
// index's columns cannot be encoded (see EncodeIndexKey), with the reason.
std::optional<std::vector<std::uint8_t>> KeyOfRow(Work& work, const TableDef& def, const RealIndex& index,
                                                  const KeptRow& row, std::string& reason);
// Whether every (any, when `any`) column of the index is null in the row.
bool IndexedNulls(Work& work, const TableDef& def, const RealIndex& index, const KeptRow& row, bool any);

// What the intact indexes of a table say about its rows: per row their
// entries point at (RowPointer::raw), each index's position and key.
struct IndexedRows {
  std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>> rows;
  std::size_t intactIndexes = 0;
};

// The entries of the table's intact indexes: those whose tree reads without
// a fault, whose pages all name the table, and whose every entry for a
// kept row holds that row's key (where it can be encoded). An index
// Access keeps lists every live row, so an entry for a row that is not
// kept testifies to a row the damage took.
IndexedRows RowsIntactIndexesKnow(Work& work, const TableWork& table);

// Checks each index of the table against its kept rows and lays out again
// the ones that do not match them (or all, when the table lost rows);
// writes each index's page map. An intact tree keeps the stored key bytes
// of the kept rows' entries; only an entry that its row contradicts or
// lacks, or every entry of a tree whose pages are damaged, is encoded from
// the row. Rebuilt pages: the root where the definition names it when that
// page can be taken, the others added at the end. May change the
// definition (a root that had to move). Throws NotImplemented where an
// entry must be encoded but its key cannot be (naming the row and why).
void SalvageIndexes(Work& work, TableWork& table, std::set<std::uint32_t>& claimedPages);

// Rewrites a usage map row (and its map pages) in place to hold exactly
// `pages` (ascending), marking every page from markFrom on when given.
// Throws JetError where the map row cannot be read or cannot hold the pages.
void WriteMapInPlace(Work& work, RowPointer at, const std::vector<std::uint32_t>& pages,
                     std::uint32_t markFrom = kMarkNothing);
// The same for the map of a structure that may move it: where the row
// cannot be rewritten in place, a new inline map row takes its place (see
// Work::AddMapRow), and so it does where another structure's map was
// written to the same row before. Returns where the map now is (`at` when
// it stayed; a null `at` is a structure without a map and stays so).
RowPointer WriteMap(Work& work, RowPointer at, const std::vector<std::uint32_t>& pages);

}  // namespace jet::salvage
