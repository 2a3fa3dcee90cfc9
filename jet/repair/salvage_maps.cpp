// The usage maps of the copy: each structure's map rewritten to list the
// pages it keeps (in place, or in a new row where it cannot be), and the
// global map, which calls no page free.
#include <algorithm>

#include "jet/page/usage_map.h"
#include "jet/page/usage_map_writer.h"
#include "jet/repair/salvager.h"

namespace jet::salvage {

RowPointer WriteMap(Work& work, RowPointer at, const std::vector<std::uint32_t>& pages) {
  if (at.page == 0) return at;
  if (work.TakeMapRow(at)) {
    try {
      WriteMapInPlace(work, at, pages);
      return at;
    } catch (const JetError&) {
    }
  }
  // An inline map of Access's size (512 pages) where the pages fit it.
  const std::uint32_t start = pages.empty() ? 0 : pages.front() - pages.front() % 8;
  const std::size_t span = pages.empty() ? 0 : pages.back() - start + 1;
  const std::size_t bitmap = std::max<std::size_t>(64, (span + 7) / 8);
  if (kUsageMapBitmapOffset + bitmap + 2 + kDataPageRowTableOffset > kPageSize) {
    throw JetError(ErrorKind::NotImplemented, "usage map at page " + std::to_string(at.page) + " row " +
                                                  std::to_string(at.row) + ": its pages span too far for a new map");
  }
  std::vector<std::uint8_t> row(kUsageMapBitmapOffset + bitmap, 0);
  row[0] = kUsageMapInline;
  PutU32(row, kUsageMapStartPageOffset, start);
  WriteInlineUsageMap(row, pages);
  return work.AddMapRow(std::move(row));
}

void WriteMapInPlace(Work& work, RowPointer at, const std::vector<std::uint32_t>& pages, std::uint32_t markFrom) {
  if (at.page == 0) return;  // the structure has no map
  const std::string where = "usage map at page " + std::to_string(at.page) + " row " + std::to_string(at.row);
  if (at.page >= work.pageCount()) throw JetError(ErrorKind::Corrupt, where + ": outside the file");
  RowSlot slot;
  try {
    DataPage page(work.Read(at.page));
    if (at.row >= page.rowCount() || page.slot(at.row).deleted()) {
      throw JetError(ErrorKind::Corrupt, "the row is gone");
    }
    slot = page.slot(at.row);
    page.row(at.row);  // its extent must be valid
  } catch (const JetError& e) {
    throw JetError(ErrorKind::Corrupt, where + " cannot be rewritten: " + e.what());
  }
  Page& page = work.Edit(at.page);
  std::span<std::uint8_t> row(page.bytes.data() + slot.start, slot.end - slot.start);
  if (row.empty()) throw JetError(ErrorKind::Corrupt, where + ": the row is empty");
  if (row[0] == kUsageMapInline) {
    if (!WriteInlineUsageMap(row, pages, markFrom)) {
      throw JetError(ErrorKind::NotImplemented, where + ": the pages it must list span more than the map holds");
    }
    return;
  }
  if (row[0] != kUsageMapReference) {
    throw JetError(ErrorKind::Corrupt, where + ": unknown map type " + std::to_string(row[0]));
  }
  const std::size_t ranges = (row.size() - kUsageMapPageListOffset) / 4;
  for (std::size_t range = 0; range < ranges; ++range) {
    const std::uint64_t first = std::uint64_t{range} * kPagesPerMapPage;
    std::uint32_t mapPage = U32(Bytes(row.data(), row.size()), kUsageMapPageListOffset + 4 * range, where);
    if (static_cast<std::int32_t>(mapPage) <= 0) mapPage = 0;
    if (mapPage == 0) {
      const bool needed = std::any_of(pages.begin(), pages.end(),
                                      [&](std::uint32_t p) { return p >= first && p - first < kPagesPerMapPage; });
      if (needed) throw JetError(ErrorKind::NotImplemented, where + ": no map page for pages it must list");
      continue;
    }
    if (mapPage >= work.pageCount()) throw JetError(ErrorKind::Corrupt, where + ": map page outside the file");
    Page& bits = work.Edit(mapPage);
    WriteUsageMapPage(bits.bytes, static_cast<std::uint32_t>(range), pages, markFrom);
  }
}

// A long-value page whose rows in use are maps alone (a page copied over
// a page of map rows) becomes such a page again: one that names no owner,
// as Access writes it.
void Salvager::DisownMapRowPages() {
  for (std::uint32_t number : work_.MapRowPages()) {
    if (number == kGlobalUsageMap.page || number >= work_.pageCount() || longValueOwner_.count(number) != 0) continue;
    try {
      if (!DataPage(work_.Read(number)).isLongValuePage()) continue;
    } catch (const JetError&) {
      continue;
    }
    PutU32(work_.Edit(number).bytes, kDataPageOwnerOffset, 0);
  }
}

// The table's page map lists the pages that hold its rows, its free-space
// map those of them the source called free, and each memo or OLE column's
// maps the long-value pages its kept values use.
void Salvager::RewriteTableMaps(TableWork& table) {
  TableDef& def = table.def;
  auto rewrite = [&](RowPointer& at, const std::vector<std::uint32_t>& pages) {
    const RowPointer now = WriteMap(work_, at, pages);
    if (now == at) return;
    at = now;
    table.definitionChanged = true;
  };
  rewrite(def.usedPages, table.dataPages);
  rewrite(def.freePages, Within(def.freePages, table.dataPages));
  for (ColumnUsageMap& map : def.columnMaps) {
    const std::size_t c = def.PositionOf(map.column);
    std::vector<std::uint32_t> pages;
    for (const KeptRow& row : table.rows) {
      for (const auto& [column, page] : row.longValuePages) {
        if (column == c) pages.push_back(page);
      }
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    rewrite(map.ownedPages, pages);
    if (map.freePages.raw() != 0) rewrite(map.freePages, Within(map.freePages, pages));
  }
}

// The copy calls no page free: what no structure reaches the compaction
// leaves out. An inline map marks the pages past the end free, as Access's
// does. A reference map's slots may name anything (a page past the end,
// a page of rows): its map pages are not trusted nor written, and the map
// is left with none, which lists no page (as testRefGlobalV2000's).
// Where page 1 no longer holds the map's row, page 1 is laid anew as
// Access lays it: two inline maps, the second empty.
void Salvager::RewriteGlobalMap() {
  const RowPointer at = kGlobalUsageMap;
  std::optional<Bytes> row;
  try {
    const DataPage page(work_.Read(at.page));
    if (page.isLongValuePage() || at.row >= page.rowCount() ||
        page.slot(at.row).deleted() || page.slot(at.row).overflow()) {
      throw JetError(ErrorKind::Corrupt, "no map row");
    }
    row = page.row(at.row);
    if (row->empty() || ((*row)[0] != kUsageMapInline && (*row)[0] != kUsageMapReference)) row.reset();
  } catch (const JetError&) {
  }
  if (!row) {
    LayGlobalMapPage(work_.Edit(at.page).bytes);
  } else if ((*row)[0] == kUsageMapReference) {
    const RowSlot slot = DataPage(work_.Read(at.page)).slot(at.row);
    Page& page = work_.Edit(at.page);
    std::fill(page.bytes.begin() + slot.start + kUsageMapPageListOffset, page.bytes.begin() + slot.end, std::uint8_t{0});
    MendFreeSpace(at.page);
    return;
  }
  WriteMapInPlace(work_, at, {}, work_.pageCount());
  MendFreeSpace(at.page);
}

// The pages a source map lists that are among `pages`; none where it cannot be read.
std::vector<std::uint32_t> Salvager::Within(RowPointer map, const std::vector<std::uint32_t>& pages) {
  std::vector<std::uint32_t> kept;
  try {
    if (map.page == 0) return kept;
    const UsageMap source = UsageMap::Read(work_.source(), map);
    for (std::uint32_t p : pages) {
      if (source.Contains(p)) kept.push_back(p);
    }
  } catch (const JetError&) {
  }
  return kept;
}

}  // namespace jet::salvage
