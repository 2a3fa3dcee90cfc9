// The check's driver: the header, the catalog, every table, then the maps
// and the pages that only the whole file shows. Each job is a file of its
// own beside this one (see checker_work.h).
#include "jet/check/checker.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/base/jet_error.h"
#include "jet/check/checker_work.h"

namespace jet {

namespace check_work {

CheckReport Checker::Run() {
  report_.pageCount = pageCount_;
  if (!CheckHeader()) return Finish();
  std::optional<UsageMap> freePages = ReadMap(kGlobalUsageMap, "the global usage map", 0);
  CheckGlobalMapPage();
  std::vector<CatalogEntry> entries;
  std::vector<UnreadableCatalogRow> unreadable;
  try {
    const Catalog catalog = Catalog::Read(file_);
    entries = catalog.entries();
    unreadable = catalog.unreadable();
    CheckCatalogRows(entries);
  } catch (const JetError& e) {
    Add("catalog", kCatalogPage, e.what());
  }
  // MSysObjects is checked from its fixed place whatever its rows say:
  // damage that hides its own rows would otherwise hide every table.
  CatalogEntry catalogTable;
  catalogTable.id = static_cast<std::int32_t>(kCatalogPage);
  catalogTable.name = kCatalogName;
  catalogTable.type = kObjectTable;
  catalogTable.flags = kObjectSystemFlags;
  CheckTableGuarded(catalogTable);
  // A catalog row the catalog could not read is damage that the check of
  // MSysObjects' pages has found in its own words; said here only if not.
  for (const UnreadableCatalogRow& row : unreadable) {
    const bool found = std::any_of(report_.findings.begin(), report_.findings.end(), [&](const Finding& f) {
      return f.page == row.at.page && (f.structure == "data page" || f.structure == "row");
    });
    if (!found) Add("catalog", kCatalogPage, row.what);
  }
  std::unordered_map<std::uint32_t, std::string> tableAt{{kCatalogPage, kCatalogName}};
  for (const CatalogEntry& entry : entries) {
    if (!entry.holdsDefinition()) continue;
    const std::uint32_t page = entry.tablePage();
    if (page == kCatalogPage && entry.name == kCatalogName) continue;
    if (page < 2 || page >= pageCount_) {
      Add("catalog", kCatalogPage, "table " + Quote(entry.name) + " names definition page " +
                                       std::to_string(page) + ", outside the file");
      continue;
    }
    auto [it, fresh] = tableAt.emplace(page, entry.name);
    if (!fresh) {
      Add("catalog", kCatalogPage, "tables " + Quote(it->second) + " and " + Quote(entry.name) +
                                       " share definition page " + std::to_string(page));
      continue;
    }
    CheckTableGuarded(entry);
  }
  if (freePages) CheckFreePages(*freePages);
  if (options_.strict) {
    CheckSecondGlobalMap();
    CheckMapRowPageOwners();
  }
  CheckFileEnd(freePages ? &*freePages : nullptr);
  CountUnreachedPages(freePages ? &*freePages : nullptr);
  NoteLearnedWeights();
  return Finish();
}

}  // namespace check_work

CheckReport CheckDatabase(PageFile& file, CheckOptions options) { return check_work::Checker(file, options).Run(); }

}  // namespace jet
