// The salvage's pages: which data pages are a table's, their row tables
// and free space mended, and the pages at the file's end the copy leaves out.
#include <algorithm>
#include <array>
#include <cstring>

#include "jet/repair/salvager.h"

namespace jet::salvage {

// Which data pages name which owner: the table maps are not trusted.
void Salvager::ScanPages() {
  try {
    globalMap_ = UsageMap::Read(work_.source(), kGlobalUsageMap);
  } catch (const JetError&) {
  }
  PageFile& file = work_.source();
  for (std::uint32_t p = 1; p < file.pageCount(); ++p) {
    PageRef page = file.Read(p);
    if (page->bytes[0] == kPageTableDef || page->bytes[0] == kPageUsageMap) claimedPages_.insert(p);
    if (page->bytes[0] != kPageData) continue;
    claimedPages_.insert(p);
    if (std::memcmp(page->bytes.data() + 4, "LVAL", 4) == 0) continue;
    pagesOf_[U32(page->view(), kDataPageOwnerOffset, "data page")].push_back(p);
  }
}

// The data pages whose rows are the table's (see "Which rows come back"
// in docs/jetutil.md). Pages a table once had keep its number and their
// rows after Access frees them, and those rows must not come back. A
// page is the table's beyond doubt when it names the table its owner, the
// table's page map lists it and the global map does not call it free; the
// map is trusted only where it reads and lists, within the file, nothing
// but pages the table owns. The pages it owns that the two maps do not
// agree on go to the table's doubtful pages: listed by the table's map but
// free in the global one, or every page it owns when its map cannot be
// trusted. `trusted` tells whether the map was, `pastEnd` whether it also
// lists pages past the end of the file.
std::vector<std::uint32_t> Salvager::TablePages(TableWork& table, bool& trusted, bool& pastEnd) {
  trusted = false;
  pastEnd = false;
  static const std::vector<std::uint32_t> kNone;
  auto it = pagesOf_.find(table.def.page);
  const std::vector<std::uint32_t>& owned = it == pagesOf_.end() ? kNone : it->second;
  std::vector<std::uint32_t> pages;
  try {
    // A map that lists pages past the end (of a file cut short) is
    // still trusted for the pages it lists within the file: the pages
    // it does not list are not the table's now, however their rows read.
    // Its rows past the end are lost (see SalvageRows).
    const UsageMap used = UsageMap::Read(work_.source(), table.def.usedPages);
    table.mapPages = used.pages();
    if (std::includes(owned.begin(), owned.end(), used.pages().begin(), used.pages().end())) {
      trusted = true;
      pastEnd = used.pagesPastEnd() != 0;
      for (std::uint32_t p : used.pages()) (CalledFree(p) ? table.doubtfulPages : pages).push_back(p);
      return pages;
    }
    for (std::uint32_t p : used.pages()) {
      if (p < work_.pageCount() && !std::binary_search(owned.begin(), owned.end(), p) && !ReadsAsDataPage(p)) {
        table.listedPageLost = true;
      }
    }
  } catch (const JetError&) {
  }
  table.doubtfulPages = owned;
  return pages;
}

// Whether the page reads as a data or long-value page, of whichever table.
bool Salvager::ReadsAsDataPage(std::uint32_t page) {
  try {
    DataPage data(work_.Read(page));
    return true;
  } catch (const JetError&) {
    return false;
  }
}

// The pages a table left out owns that the global map does not call free,
// to count the rows it loses.
std::vector<std::uint32_t> Salvager::OwnedPages(std::uint32_t tablePage) {
  std::vector<std::uint32_t> pages;
  auto it = pagesOf_.find(tablePage);
  if (it == pagesOf_.end()) return pages;
  for (std::uint32_t p : it->second) {
    if (!CalledFree(p)) pages.push_back(p);
  }
  return pages;
}

// A data page whose row table names offsets no row can have: those rows
// are dropped by flagging them deleted, which leaves every other row's
// extent as it was. False when the page is no data page at all.
bool Salvager::MendRowTable(TableWork& table, std::uint32_t number) {
  try {
    DataPage page(work_.Read(number));
    return true;
  } catch (const JetError&) {
  }
  PageRef page = work_.Read(number);
  const std::uint16_t count = static_cast<std::uint16_t>(page->bytes[kDataPageRowCountOffset] |
                                                         (page->bytes[kDataPageRowCountOffset + 1] << 8));
  const std::size_t tableEnd = kDataPageRowTableOffset + std::size_t{count} * 2;
  if (tableEnd > kPageSize) return false;
  std::size_t end = kPageSize;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDataPageRowTableOffset + 2 * i;
    const std::uint16_t raw = static_cast<std::uint16_t>(page->bytes[at] | (page->bytes[at + 1] << 8));
    const std::size_t start = raw & kRowOffsetMask;
    if ((raw & kRowDeletedFlag) == 0 && (start < tableEnd || start > end)) {
      ++table.rowsFound;
      Drop(table, {number, static_cast<std::uint8_t>(i)}, "its offset " + std::to_string(start) + " is outside the page",
           nullptr);
    }
    if (start >= tableEnd && start <= end) end = start;
  }
  try {
    DataPage mended(work_.Read(number));
    return true;
  } catch (const JetError&) {
    return false;
  }
}

// The free-space field as the row table leaves it (see the checker).
void Salvager::MendFreeSpace(std::uint32_t number) {
  DataPage page(work_.Read(number));
  const std::size_t tableEnd = kDataPageRowTableOffset + 2 * page.rowCount();
  std::size_t lowest = kPageSize;
  for (std::size_t i = 0; i < page.rowCount(); ++i) {
    const RowSlot& s = page.slot(i);
    if (s.start < tableEnd || s.start > s.end) continue;
    lowest = std::min<std::size_t>(lowest, s.start);
  }
  if (page.freeSpace() != lowest - tableEnd) {
    PutU16(work_.Edit(number).bytes, kDataPageFreeSpaceOffset, static_cast<std::uint16_t>(lowest - tableEnd));
  }
}

void Salvager::FlagDeleted(RowPointer at) {
  Page& page = work_.Edit(at.page);
  const std::size_t offset = kDataPageRowTableOffset + 2 * std::size_t{at.row};
  PutU16(page.bytes, offset,
         static_cast<std::uint16_t>((page.bytes[offset] | (page.bytes[offset + 1] << 8)) | kRowDeletedFlag));
}

// Pages at the end of the file that no structure of the copy keeps: the
// compaction leaves them out anyway, and kept they would be an end that
// no structure uses and that the copy's global map (which calls no page
// free) does not call free, zeros among them (Access grows a file in
// steps, frees pages at its end and leaves freed index pages their type).
// Definitions and map pages stay: a structure the salvage keeps may still
// reach them.
void Salvager::DropForeignTail() {
  PageFile& file = work_.source();
  // What the copy's structures keep: definitions, rows, long values,
  // index trees and the rows of their maps.
  std::set<std::uint32_t> kept;
  for (const TableWork& table : tables_) {
    const TableDef& def = table.def;
    kept.insert(def.pages.begin(), def.pages.end());
    kept.insert(table.dataPages.begin(), table.dataPages.end());
    kept.insert(table.indexPages.begin(), table.indexPages.end());
    kept.insert({def.usedPages.page, def.freePages.page});
    for (const ColumnUsageMap& map : def.columnMaps) kept.insert({map.ownedPages.page, map.freePages.page});
    for (const RealIndex& index : def.realIndexes) kept.insert(RowPointer::FromRaw(index.usedPagesRaw).page);
  }
  for (const auto& [page, owner] : longValueOwner_) kept.insert(page);
  std::uint32_t end = work_.pageCount();
  std::array<std::uint8_t, kPageSize> raw{};
  while (end > kCatalogPage + 1 && end <= file.pageCount() && work_.mended().count(end - 1) == 0 &&
         kept.count(end - 1) == 0) {
    // Zeros as stored are no page at all, whatever decoding makes of them.
    file.ReadRaw(end - 1, raw);
    const bool zeros = std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; });
    const std::uint8_t type = file.Read(end - 1)->bytes[0];
    if (!zeros && (type == kPageTableDef || type == kPageUsageMap)) break;
    --end;
  }
  work_.Truncate(end);
}

}  // namespace jet::salvage
