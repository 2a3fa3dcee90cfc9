// The salvage's driver: its steps in the order each needs the last's
// results (the catalog before the tables it lists, every table's rows before
// any index or map is rewritten, the global map last).
#include "jet/repair/salvage.h"

#include "jet/repair/salvager.h"

namespace jet {
namespace salvage {

Salvager::Salvager(PageFile& source) : work_(source) {
  // Page 1's rows are the global maps, rewritten last: a table whose
  // damaged definition points there gets a row of its own.
  work_.TakeMapRow(kGlobalUsageMap);
  work_.TakeMapRow(kSecondGlobalUsageMap);
}

RepairReport Salvager::Run(File& out) {
  ScanPages();
  const std::vector<CatalogEntry> entries = ReadCatalog();
  LoseDroppedTables();
  ReadDefinitions(entries);
  LoseCopiedDefinitions();
  DropLostCatalogRows();
  UnlinkLostTables();
  for (std::size_t t = 1; t < tables_.size(); ++t) {
    SalvageRows(tables_[t]);
    WeighDoubtfulRows(tables_[t]);
  }
  for (TableWork& table : tables_) DropUniqueRepeats(table);
  for (TableWork& table : tables_) ListRowsOnlyIndexesKnow(table);
  for (TableWork& table : tables_) {
    SalvageIndexes(work_, table, claimedPages_);
    RewriteTableMaps(table);
    RewriteDefinition(table);
    work_.report.tables[table.entry.name] = {table.rowsFound, table.rows.size(), table.entry.isSystem()};
  }
  DisownMapRowPages();
  DropForeignTail();
  RewriteGlobalMap();
  WriteOut(out);
  return std::move(work_.report);
}

}  // namespace salvage

RepairReport SalvageDatabase(PageFile& source, File& work) {
  return salvage::Salvager(source).Run(work);
}

}  // namespace jet
