// Planning long values (memo, OLE): each column's rows repacked on pages of
// its own, or every long value kept where it is.
#include <algorithm>
#include <string>

#include "jet/compact/compact_plan_steps.h"
#include "jet/page/data_page.h"
#include "jet/page/long_value.h"
#include "jet/page/row_packing.h"

namespace jet {
namespace {

// A long-value page has room while it can take one more row: its slot, a
// chain link and a byte.
constexpr std::size_t kLongValueRoom = 2 + 4 + 1;

// A column's pages go where the pool puts them, which may spread them
// wider than the window of an inline map listing them (its row cannot
// grow): packing is given up for that, as keeping every page in place
// only narrows the spread. The copy's numbering only closes gaps, so a
// spread that fits in source numbering (with room for the window's
// alignment to a byte) fits in the copy's.
bool HomesFitInlineMaps(PageFile& file, const CompactPlan& plan, const std::vector<LongColumnPlan>& columns) {
  for (const auto& [raw, job] : plan.maps) {
    if (!job.longColumn || job.freeSpace || job.kind != kUsageMapInline) continue;
    const std::vector<std::uint32_t>& homes = columns[*job.longColumn].homes;
    if (homes.empty()) continue;
    PageRef holder;
    const Bytes row = ReadRowAt(file, job.location, holder, "usage map");
    if (row.size() <= kUsageMapBitmapOffset) return false;
    const std::uint64_t capacity = std::uint64_t{row.size() - kUsageMapBitmapOffset} * 8;
    if (std::uint64_t{homes.back() - homes.front()} + 7 >= capacity) return false;
  }
  return true;
}

// Lays each long-value column's rows on as few pages as they need, in
// order of first reference, a column's pages its own (its usage maps list
// exactly them). The packed pages take the places of the lowest pages that
// held long values, the rest are dropped, and with them deleted values and
// the free room of sparse pages. When those pages hold anything else (usage
// maps, table rows) or packing would need more of them, nothing is planned
// and false is returned.
bool PackLongValues(PageFile& file, CompactPlan& plan) {
  std::vector<std::uint32_t> pool;  // sorted
  for (const LongColumnPlan& lc : plan.longColumns) pool.insert(pool.end(), lc.pages.begin(), lc.pages.end());
  std::sort(pool.begin(), pool.end());
  pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
  if (pool.empty() || plan.longValuesBesideOthers) return false;
  for (std::uint32_t p : pool) {
    if (plan.mapRowsByPage.count(p) != 0) return false;
  }
  for (std::uint32_t t : plan.overflowTargets) {
    if (std::binary_search(pool.begin(), pool.end(), RowPointer::FromRaw(t).page)) return false;
  }
  // A value referenced twice is stored once, with the first column.
  std::vector<std::uint32_t> all;  // sorted
  for (const LongColumnPlan& lc : plan.longColumns) all.insert(all.end(), lc.rows.begin(), lc.rows.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<bool> placed(all.size(), false);
  std::vector<LongColumnPlan> columns = plan.longColumns;
  std::size_t needed = 0;
  for (LongColumnPlan& lc : columns) {
    std::vector<std::uint32_t> rows;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < lc.rows.size(); ++i) {
      const auto at = static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), lc.rows[i]) - all.begin());
      if (placed[at]) continue;
      placed[at] = true;
      rows.push_back(lc.rows[i]);
      sizes.push_back(lc.sizes[i]);
    }
    lc.rows = std::move(rows);
    lc.sizes.clear();
    RowPacking packing = PackRows(sizes);
    lc.packed = std::move(packing.firsts);
    lc.freeSpace = std::move(packing.freeSpace);
    needed += lc.freeSpace.size();
  }
  if (needed > pool.size()) return false;  // never more pages than before
  auto home = pool.begin();
  for (LongColumnPlan& lc : columns) {
    for (std::size_t j = 0; j + 1 < lc.packed.size(); ++j, ++home) lc.homes.push_back(*home);
  }
  if (!HomesFitInlineMaps(file, plan, columns)) return false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    LongColumnPlan& lc = columns[c];
    for (std::size_t j = 0; j < lc.homes.size(); ++j) {
      plan.packedLongHome.push_back({lc.homes[j], static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(j)});
      for (std::uint32_t i = lc.packed[j]; i < lc.packed[j + 1]; ++i) {
        plan.newLongRow.emplace_back(lc.rows[i],
                                     RowPointer{lc.homes[j], static_cast<std::uint8_t>(i - lc.packed[j])}.raw());
      }
    }
  }
  std::sort(plan.newLongRow.begin(), plan.newLongRow.end());
  for (; home != pool.end(); ++home) plan.pages.live[*home] = false;
  plan.longColumns = std::move(columns);
  return true;
}

}  // namespace

void PlanLongValues(PageFile& file, CompactPlan& plan) {
  plan.longValuesPacked = PackLongValues(file, plan);
  if (plan.longValuesPacked) return;
  for (LongColumnPlan& lc : plan.longColumns) {
    for (std::uint32_t p : lc.pages) {
      if (U16(file.Read(p)->view(), kDataPageFreeSpaceOffset, "long value page") >= kLongValueRoom) {
        lc.pagesWithRoom.push_back(p);
      }
    }
  }
}

std::uint32_t CompactPlan::NewLongRow(std::uint32_t raw, const char* what) const {
  const std::pair<std::uint32_t, std::uint32_t> key{raw, 0};
  const auto it = std::lower_bound(newLongRow.begin(), newLongRow.end(), key);
  return NewRowPointer(it == newLongRow.end() || it->first != raw ? raw : it->second, what);
}

std::vector<std::uint32_t> CompactPlan::NewLongColumnPages(const LongColumnPlan& lc, bool withRoom) const {
  std::vector<std::uint32_t> out;
  if (longValuesPacked) {
    for (std::size_t j = 0; j < lc.homes.size(); ++j) {
      if (!withRoom || lc.freeSpace[j] >= kLongValueRoom) out.push_back(NewPage(lc.homes[j], "long value map"));
    }
  } else {
    for (std::uint32_t p : withRoom ? lc.pagesWithRoom : lc.pages) out.push_back(NewPage(p, "long value map"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace jet
