// Planning usage maps: every map the copy keeps, the pages it will list, and
// map rows that sit on pages of their own laid on fewer pages.
#include <algorithm>
#include <string>

#include "jet/compact/compact_plan_steps.h"
#include "jet/page/data_page.h"
#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/page/row_packing.h"

namespace jet {

void AddMap(PageFile& file, CompactPlan& plan, RowPointer at, bool global, std::optional<std::size_t> longColumn,
            bool freeSpace) {
  if (at.page == 0) return;
  if (plan.maps.count(at.raw()) != 0) {
    if (longColumn) {
      throw JetError(ErrorKind::NotImplemented, "usage map at page " + std::to_string(at.page) + " row " +
                                                    std::to_string(at.row) + " serves more than one structure");
    }
    return;
  }
  UsageMap map = UsageMap::Read(file, at);
  MarkLive(plan.pages, at.page);
  MapJob job;
  job.location = at;
  job.kind = map.kind();
  job.pages = map.pages();
  job.mapPages = map.mapPages();
  job.global = global;
  job.longColumn = longColumn;
  job.freeSpace = freeSpace;
  for (std::size_t range = 0; range < job.mapPages.size(); ++range) {
    const std::uint32_t mp = job.mapPages[range];
    if (mp == 0) continue;
    MarkLive(plan.pages, mp);
    plan.mapPageOwner[mp] = {at.raw(), static_cast<std::uint32_t>(range)};
  }
  plan.maps.emplace(at.raw(), std::move(job));
  plan.mapRowsByPage[at.page].push_back(at.row);
}

void AddSecondGlobalMap(PageFile& file, CompactPlan& plan) {
  const RowPointer at = kSecondGlobalUsageMap;
  const DataPage page(file.Read(at.page));
  if (at.row >= page.rowCount() || page.slot(at.row).deleted()) return;
  const Bytes row = page.row(at.row);
  if (row.empty() || (row[0] != kUsageMapInline && row[0] != kUsageMapReference)) return;
  MapJob job;
  job.location = at;
  job.kind = row[0];
  job.emptied = true;
  plan.maps.emplace(at.raw(), std::move(job));
  plan.mapRowsByPage[at.page].push_back(at.row);
}

// Lays the usage-map rows that sit on pages of their own (no table's rows,
// no long values) on as few such pages as they need, in the order they
// were stored; the pages they leave are dropped. The global map stays in
// its place on page 1.
void PlanMapRows(PageFile& file, CompactPlan& plan) {
  std::vector<std::uint32_t> pages;
  for (const auto& [page, rows] : plan.mapRowsByPage) {
    if (page == kGlobalUsageMap.page) continue;
    DataPage data(file.Read(page));
    if (data.isLongValuePage() || plan.tables.count(data.owner()) != 0) continue;
    std::size_t live = 0;
    for (std::size_t r = 0; r < data.rowCount(); ++r) live += !data.slot(r).deleted();
    if (live != rows.size()) continue;  // something else lives there too
    if (std::any_of(rows.begin(), rows.end(), [&](std::uint8_t r) { return data.slot(r).deleted(); })) continue;
    pages.push_back(page);
  }
  if (pages.size() < 2) return;
  std::vector<std::uint32_t> rows;  // raw row pointers, in stored order
  for (std::uint32_t page : pages) {
    std::vector<std::uint8_t> mine = plan.mapRowsByPage.at(page);
    std::sort(mine.begin(), mine.end());
    for (std::uint8_t r : mine) rows.push_back(RowPointer{page, r}.raw());
  }
  std::vector<std::size_t> sizes;
  for (std::uint32_t raw : rows) {
    PageRef holder;
    sizes.push_back(ReadRowAt(file, RowPointer::FromRaw(raw), holder, "usage map").size());
  }
  const std::vector<std::uint32_t> firsts = PackRows(sizes).firsts;
  if (firsts.size() - 1 >= pages.size()) return;  // nothing to gain
  for (std::size_t j = 0; j + 1 < firsts.size(); ++j) {
    plan.mapHome[pages[j]] = std::vector<std::uint32_t>(rows.begin() + firsts[j], rows.begin() + firsts[j + 1]);
    for (std::uint32_t i = firsts[j]; i < firsts[j + 1]; ++i) {
      plan.movedMapRow[rows[i]] = RowPointer{pages[j], static_cast<std::uint8_t>(i - firsts[j])}.raw();
    }
  }
  for (std::size_t j = firsts.size() - 1; j < pages.size(); ++j) plan.pages.live[pages[j]] = false;
}

std::uint32_t CompactPlan::NewMapPointer(std::uint32_t raw, const char* what) const {
  auto it = movedMapRow.find(raw);
  return NewRowPointer(it == movedMapRow.end() ? raw : it->second, what);
}

std::vector<std::uint32_t> CompactPlan::NewMapPages(const MapJob& job) const {
  std::vector<std::uint32_t> out;
  if (job.emptied) return out;
  // The global map lists the free pages.
  if (job.global) return pages.holes;
  if (job.longColumn) return NewLongColumnPages(longColumns[*job.longColumn], job.freeSpace);
  // A repacked table has room for new rows on its last page only.
  for (const auto& [page, table] : tables) {
    if (!table.repack || !(table.def.freePages == job.location)) continue;
    const std::size_t packed = table.packedFirstOrdinal.size() - 1;
    if (packed > 0) out.push_back(pages.newOf[table.dataPages[packed - 1]]);
    return out;
  }
  for (std::uint32_t p : job.pages) {
    if (p < pages.newOf.size() && pages.newOf[p] != kNoPage) out.push_back(pages.newOf[p]);
  }
  if (auto extra = extraOfMap.find(job.location.raw()); extra != extraOfMap.end()) {
    out.insert(out.end(), extra->second.begin(), extra->second.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace jet
