// Usage maps: each read and claimed, and held to the pages it lists: the
// global maps of page 1 and the maps of memo and OLE columns.
#include "jet/check/checker_work.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/base/jet_error.h"

namespace jet::check_work {

// Reads a usage map and claims the pages that store it.
std::optional<UsageMap> Checker::ReadMap(RowPointer where, const std::string& label, std::uint32_t tablePage) {
  try {
    UsageMap map = UsageMap::Read(file_, where);
    Claim(where.page, kUsageMapRows, "usage map");
    for (std::uint32_t mapPage : map.mapPages()) {
      if (mapPage != 0) Claim(mapPage, "map pages of " + label, "usage map");
    }
    if (map.pagesPastEnd() > 0 && tablePage != 0) {
      Add("usage map", where.page, label + " lists " + std::to_string(map.pagesPastEnd()) +
                                       " pages past the end of the file");
    }
    return map;
  } catch (const JetError& e) {
    Add("usage map", where.page, label + ": " + e.what());
    return std::nullopt;
  }
}

// Page 1 holds the global maps as rows of a data page: its free-space
// field is held to its row table as any data page's is.
void Checker::CheckGlobalMapPage() {
  try {
    CheckLayout(DataPage(file_.Read(kGlobalUsageMap.page)));
  } catch (const JetError& e) {
    Add("usage map", kGlobalUsageMap.page, std::string("the page of the global usage map: ") + e.what());
  }
}

// Page 1's second map names pages of this file, and a compaction writes
// it empty. Access's use of it is not known, so only strict checking holds
// it: a map that reads, listing no page past the end and none that a
// structure uses, its map pages its own. A row of another type is no map
// we know, and the compaction keeps it as stored: nothing to hold it to.
void Checker::CheckSecondGlobalMap() {
  const RowPointer at = kSecondGlobalUsageMap;
  const std::string label = "the second usage map of page 1";
  try {
    const DataPage page(file_.Read(at.page));
    if (at.row >= page.rowCount() || page.slot(at.row).deleted()) return;
    const Bytes row = page.row(at.row);
    if (row.empty() || (row[0] != kUsageMapInline && row[0] != kUsageMapReference)) return;
  } catch (const JetError&) {
    return;  // CheckGlobalMapPage has said so
  }
  std::optional<UsageMap> map = ReadMap(at, label, 0);
  if (!map) return;
  if (map->pagesPastEnd() > 0) {
    Add("usage map", at.page, label + " lists " + std::to_string(map->pagesPastEnd()) + " pages past the end of the file");
  }
  for (std::uint32_t page : map->pages()) {
    const std::string owner = OwnerOf(page);
    if (!owner.empty()) Add("usage map", at.page, label + " lists page " + std::to_string(page) + ", which holds " + owner);
  }
}

// A page that holds usage-map rows and nothing else names no owner in
// the files Access writes (page 1 aside, whose field holds 1); a
// compacted file is held to that.
void Checker::CheckMapRowPageOwners() {
  const auto id = ownerIds_.find(kUsageMapRows);
  if (id == ownerIds_.end()) return;
  for (std::uint32_t page = 0; page < pageCount_; ++page) {
    if (owner_[page] != id->second || page == kGlobalUsageMap.page) continue;
    const std::uint32_t owner = U32(file_.Read(page)->view(), kDataPageOwnerOffset, "data page");
    if (owner != 0) {
      Add("usage map", page, "a page of usage-map rows names owner " + std::to_string(owner) + ", not 0");
    }
  }
}

// Pages the global map calls free must belong to nothing.
void Checker::CheckFreePages(const UsageMap& freePages) {
  for (std::uint32_t page : freePages.pages()) {
    const std::string owner = OwnerOf(page);
    if (!owner.empty()) {
      Add("usage map", kGlobalUsageMap.page,
          "the global usage map marks page " + std::to_string(page) + " free, but it holds " + owner);
    }
  }
}

// The usage maps of the memo and OLE columns: Access keeps the owned map
// exactly the long-value pages holding the column's values and writes new
// values of the column there, so a stale map sends a writer onto pages of
// other structures. The free-space map is a subset of the owned one (a
// null pointer where the column has none).
void Checker::CheckColumnMaps(TableContext& table) {
  const TableDef& def = table.def;
  std::vector<bool> mapped(def.columns.size(), false);
  for (const ColumnUsageMap& entry : def.columnMaps) {
    const std::size_t c = def.PositionOf(entry.column);
    if (c == def.columns.size() || !def.columns[c].isLongValue()) {
      Add("table definition", def.page, table.label + " lists usage maps for column number " +
                                            std::to_string(entry.column) + ", which is no memo or OLE column");
      continue;
    }
    if (mapped[c]) {
      Add("table definition", def.page, table.label + " lists usage maps for column " +
                                            Quote(def.columns[c].name) + " twice");
      continue;
    }
    mapped[c] = true;
    const std::uint32_t owner = table.longValueOwners[c];
    const std::string column = "column " + Quote(def.columns[c].name) + " of " + table.label;
    std::optional<UsageMap> owned = ReadMap(entry.ownedPages, "the owned-pages map of " + column, def.page);
    std::optional<UsageMap> withSpace;
    if (entry.freePages.raw() != 0) {
      withSpace = ReadMap(entry.freePages, "the free-space map of " + column, def.page);
    }
    if (!owned) continue;
    std::vector<std::uint32_t>& used = table.longValuePages[c];
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (std::uint32_t page : owned->pages()) {
      Claim(page, owner, "usage map");
      // Access (and other writers) leave a column's long-value pages in its
      // map when their values are deleted, until a compaction: no damage,
      // unless another structure claims the page (Claim says so).
      if (!std::binary_search(used.begin(), used.end(), page)) {
        AddOrNote("usage map", entry.ownedPages.page, "the owned-pages map of " + column + " lists page " +
                                                          std::to_string(page) + ", which holds none of its values");
      }
    }
    for (std::uint32_t page : used) {
      if (!owned->Contains(page)) {
        Add("usage map", entry.ownedPages.page, "the owned-pages map of " + column + " leaves out page " +
                                                    std::to_string(page) + ", which holds its values");
      }
    }
    if (!withSpace) continue;
    for (std::uint32_t page : withSpace->pages()) {
      if (!owned->Contains(page)) {
        Add("usage map", entry.freePages.page, "the free-space map of " + column + " lists page " +
                                                   std::to_string(page) + ", which the column does not own");
      }
    }
  }
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    if (!mapped[c] && !table.longValuePages[c].empty()) {
      Add("table definition", def.page, table.label + " lists no usage maps for column " +
                                            Quote(def.columns[c].name) + ", whose values use long-value pages");
    }
  }
}

}  // namespace jet::check_work
