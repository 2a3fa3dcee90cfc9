#include "jet/compact/compact_plan.h"

#include <algorithm>
#include <string>

#include "jet/table/catalog.h"
#include "jet/compact/compact_plan_steps.h"
#include "jet/table/database.h"
#include "jet/base/jet_error.h"

namespace jet {
namespace {

// Tables are renumbered with their definition pages, which are their ids.
// The new numbering keeps the order of the old one, so every index over an
// id keeps its order and only the key bytes change. Other objects' ids
// (containers, queries, ...) stay; none may meet a table's new id.
void PlanIds(const Catalog& catalog, CompactPlan& plan) {
  std::map<std::uint32_t, std::string> ids;  // every object id after renumbering
  for (const CatalogEntry& e : catalog.entries()) {
    std::uint32_t id = static_cast<std::uint32_t>(e.id);
    if (e.holdsDefinition() && plan.tables.count(e.tablePage()) != 0) {
      if ((id & 0xFF000000) != 0) {
        throw JetError(ErrorKind::NotImplemented,
                       "catalog: table \"" + e.name + "\" has the id " + std::to_string(id) +
                           ", which is not its definition page");
      }
      plan.idMap[id] = plan.pages.newOf[id];
      id = plan.pages.newOf[id];
      plan.newTableIds.insert(id);
    }
    if (!ids.emplace(id, e.name).second) {
      throw JetError(ErrorKind::Corrupt, "catalog: \"" + e.name + "\" and \"" + ids[id] +
                                             "\" would share the id " + std::to_string(id));
    }
  }
  // An object that keeps its id must keep its place among the tables' ids
  // too (as the indexes over ids order them, signed), or those indexes
  // would fall out of order. Access gives other objects ids far from any
  // page number; one among them is refused rather than misplaced.
  for (const CatalogEntry& e : catalog.entries()) {
    if (e.holdsDefinition() && plan.tables.count(e.tablePage()) != 0) continue;
    if (!plan.KeepsItsPlace(static_cast<std::uint32_t>(e.id))) {
      throw JetError(ErrorKind::NotImplemented, "catalog: \"" + e.name + "\" keeps the id " + std::to_string(e.id) +
                                                    ", which the renumbered tables' ids would pass");
    }
  }
}

// The header and the global map keep their places; every other live page
// fills the gaps from the front, in source order.
void NumberPages(PageMap& pages) {
  const std::uint32_t count = static_cast<std::uint32_t>(pages.live.size());
  pages.newOf.assign(count, kNoPage);
  std::uint32_t slot = 0;
  std::uint32_t last = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    if (!pages.live[p]) continue;
    if (pages.fixed[p]) {
      pages.newOf[p] = p;
    } else {
      while (slot < count && pages.fixed[slot]) ++slot;
      pages.newOf[p] = slot++;
    }
    last = std::max(last, pages.newOf[p]);
  }
  pages.count = last + 1;
  pages.oldOf.assign(pages.count, kNoPage);
  for (std::uint32_t p = 0; p < count; ++p) {
    if (pages.newOf[p] != kNoPage) pages.oldOf[pages.newOf[p]] = p;
  }
  for (std::uint32_t s = 0; s < pages.count; ++s) {
    if (pages.oldOf[s] == kNoPage) pages.holes.push_back(s);
  }
}

}  // namespace

void MarkLive(PageMap& pages, std::uint32_t page) {
  if (page >= pages.live.size()) {
    throw JetError(ErrorKind::Corrupt, "page " + std::to_string(page) + " is past the end of the file");
  }
  pages.live[page] = true;
}

CompactPlan PlanCompaction(Database& db) {
  PageFile& file = db.file();
  CompactPlan plan;
  const std::uint32_t count = file.pageCount();
  plan.pages.live.assign(count, false);
  plan.pages.fixed.assign(count, false);
  plan.longValuePages.assign(count, false);
  if (count < 3) throw JetError(ErrorKind::Corrupt, "header on page 0: the file has fewer than 3 pages");
  for (std::uint32_t page : {0u, 1u}) {
    MarkLive(plan.pages, page);
    plan.pages.fixed[page] = true;
  }
  AddMap(file, plan, kGlobalUsageMap, true);
  AddSecondGlobalMap(file, plan);

  std::vector<std::uint32_t> tablePages;
  for (const CatalogEntry& e : db.catalog().Tables()) tablePages.push_back(e.tablePage());
  if (std::find(tablePages.begin(), tablePages.end(), kCatalogPage) == tablePages.end()) {
    tablePages.insert(tablePages.begin(), kCatalogPage);
  }
  for (std::uint32_t page : tablePages) {
    if (plan.tables.count(page) != 0) continue;
    PlanTable(file, plan, page);
  }
  std::sort(plan.overflowTargets.begin(), plan.overflowTargets.end());
  std::sort(plan.chainRows.begin(), plan.chainRows.end());
  for (auto& [page, table] : plan.tables) PlanRepack(plan, table);
  PlanLongValues(file, plan);
  PlanMapRows(file, plan);
  PlanIdKeys(db.catalog(), plan);
  for (IndexPlan& index : plan.indexes) PlanIndex(file, plan, index);

  NumberPages(plan.pages);
  if (plan.pages.newOf[kCatalogPage] != kCatalogPage) {
    throw JetError(ErrorKind::Corrupt, "catalog on page 2: pages before it are not in use");
  }
  PlanIds(db.catalog(), plan);
  for (IndexPlan& index : plan.indexes) RelayIndex(file, plan, index);
  return plan;
}

std::uint32_t CompactPlan::NewPage(std::uint32_t old, const char* what) const {
  if (old >= pages.newOf.size() || pages.newOf[old] == kNoPage) {
    throw JetError(ErrorKind::Corrupt, std::string(what) + " refers to page " + std::to_string(old) +
                                           ", which nothing else reaches");
  }
  return pages.newOf[old];
}

std::uint32_t CompactPlan::NewRowPointer(std::uint32_t raw, const char* what) const {
  RowPointer p = RowPointer::FromRaw(raw);
  if (p.page == 0) return raw;
  p.page = NewPage(p.page, what);
  return p.raw();
}

bool CompactPlan::KeepsItsPlace(std::uint32_t id) const {
  const std::int32_t x = static_cast<std::int32_t>(id);
  for (const auto& [oldId, newId] : idMap) {
    if ((static_cast<std::int32_t>(oldId) < x) != (static_cast<std::int32_t>(newId) < x)) return false;
  }
  return true;
}

std::uint32_t CompactPlan::NewId(std::uint32_t old) const {
  auto it = idMap.find(old);
  if (it != idMap.end()) return it->second;
  if (newTableIds.count(old) != 0) {
    throw JetError(ErrorKind::NotImplemented, "the id " + std::to_string(old) +
                                                  " of no table would name a renumbered table");
  }
  // An id that names no table (as a damaged file's permission rows may
  // hold) stays; the indexes over ids stay in order only where the tables
  // do not move past it.
  if (!KeepsItsPlace(old)) {
    throw JetError(ErrorKind::NotImplemented, "the id " + std::to_string(static_cast<std::int32_t>(old)) +
                                                  " names no table and lies where the renumbered tables' ids move");
  }
  return old;
}

}  // namespace jet
