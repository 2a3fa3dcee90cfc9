// Writing usage maps: map rows (inline bitmaps, or the page list of a
// reference map) and reference map pages, for the pages each map lists in
// the copy.
#include <algorithm>
#include <string>

#include "jet/compact/compact_write.h"
#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/page/usage_map_writer.h"

namespace jet {
namespace {

void RewriteMapRow(const CompactPlan& plan, const MapJob& job, std::span<std::uint8_t> row) {
  std::vector<std::uint32_t> pages = plan.NewMapPages(job);
  // A free-space map only points a writer at room it may use, so where a
  // long-value column's pages with room outgrow its inline window, the
  // highest of them are listed and the rest merely go unused.
  if (job.kind == kUsageMapInline && job.longColumn && job.freeSpace && row.size() > kUsageMapBitmapOffset &&
      !pages.empty()) {
    const std::uint64_t capacity = std::uint64_t{row.size() - kUsageMapBitmapOffset} * 8;
    const std::uint32_t last = pages.back();
    const std::uint64_t lowest = last - last % 8 + 8 > capacity ? last - last % 8 + 8 - capacity : 0;
    pages.erase(pages.begin(), std::lower_bound(pages.begin(), pages.end(), lowest));
  }
  const std::uint32_t markFrom = job.global ? plan.pages.count : kMarkNothing;
  const std::string where = "usage map at page " + std::to_string(job.location.page) + " row " +
                            std::to_string(job.location.row);
  // A global reference map with no map page at all lists no page, not even
  // those past the end, and a writer then takes every page for free or
  // none; Access's new files hold the global map inline. Where the copy's
  // pages fit its row, it is written so.
  if (job.global && job.kind == kUsageMapReference &&
      std::all_of(job.mapPages.begin(), job.mapPages.end(), [](std::uint32_t mp) { return mp == 0; }) &&
      row.size() > kUsageMapBitmapOffset) {
    std::vector<std::uint8_t> asInline(row.size(), 0);
    asInline[0] = kUsageMapInline;
    if (WriteInlineUsageMap(asInline, pages, markFrom)) {
      std::copy(asInline.begin(), asInline.end(), row.begin());
      return;
    }
  }
  if (job.kind == kUsageMapInline) {
    if (!WriteInlineUsageMap(row, pages, markFrom)) {
      throw JetError(ErrorKind::NotImplemented, where + ": the compacted pages no longer fit its inline map");
    }
    return;
  }
  if (job.emptied) {
    std::fill(row.begin() + kUsageMapPageListOffset, row.end(), std::uint8_t{0});
    return;
  }
  for (std::uint32_t p : pages) {
    const std::size_t range = p / kPagesPerMapPage;
    if (range >= job.mapPages.size() || job.mapPages[range] == 0) {
      throw JetError(ErrorKind::NotImplemented,
                     where + ": a compacted page falls in a range the map has no page for");
    }
  }
  for (std::size_t range = 0; range < job.mapPages.size(); ++range) {
    const std::size_t at = kUsageMapPageListOffset + 4 * range;
    if (at + 4 > row.size()) break;
    // A range without a map page keeps its stored slot (Access writes 0 or
    // a negative number there).
    const std::uint32_t mp = job.mapPages[range];
    if (mp != 0) PutU32(row, at, plan.NewPage(mp, "usage map"));
  }
}

}  // namespace

// The rows from the end of the page backwards; the header stays, but for
// the owner, none on a page of map rows as Access writes it.
void WriteMapRowsPage(PageFile& file, const CompactPlan& plan, const std::vector<std::uint32_t>& rows,
                      PageSpan bytes) {
  PutU32(bytes, kDataPageOwnerOffset, 0);
  std::vector<Bytes> bytesOf;
  std::vector<PageRef> holders;
  for (std::uint32_t raw : rows) {
    holders.emplace_back();
    bytesOf.push_back(ReadRowAt(file, RowPointer::FromRaw(raw), holders.back(), "usage map"));
  }
  const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, bytesOf);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    RewriteMapRow(plan, plan.maps.at(rows[n]), bytes.subspan(starts[n], bytesOf[n].size()));
  }
}

void RewriteMapRows(const CompactPlan& plan, const DataPage& page, PageSpan bytes) {
  const auto it = plan.mapRowsByPage.find(page.number());
  if (it == plan.mapRowsByPage.end()) return;
  for (std::uint8_t r : it->second) {
    const RowSlot& s = page.slot(r);
    RewriteMapRow(plan, plan.maps.at(RowPointer{page.number(), r}.raw()), bytes.subspan(s.start, s.end - s.start));
  }
}

void WriteMapPage(const CompactPlan& plan, std::uint32_t old, PageSpan bytes) {
  const auto owner = plan.mapPageOwner.find(old);
  if (owner == plan.mapPageOwner.end()) return;
  const MapJob& job = plan.maps.at(owner->second.first);
  WriteUsageMapPage(bytes, owner->second.second, plan.NewMapPages(job), job.global ? plan.pages.count : kMarkNothing);
}

}  // namespace jet
