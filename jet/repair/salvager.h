// Salvager: one salvage from the source's pages to the copy's bytes. Its
// steps live beside what they mend: the pages and whose they are
// (salvage_pages.cpp), the catalog and the definitions (salvage_catalog.cpp),
// the rows kept and dropped (salvage_rows.cpp), the rows restored from other
// evidence (salvage_restore.cpp), what is found twice (salvage_repeats.cpp),
// the usage maps (salvage_maps.cpp); the driver is in salvage.cpp, the
// indexes in salvage_index.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jet/os/file.h"
#include "jet/page/data_page.h"
#include "jet/page/usage_map.h"
#include "jet/repair/salvage_work.h"
#include "jet/table/row_frame.h"
#include "jet/table/table_indexes.h"

namespace jet::salvage {

class Salvager {
 public:
  explicit Salvager(PageFile& source);

  RepairReport Run(File& out);

 private:
  // Pages: whose they are, their row tables, the file's end, the copy's bytes.
  void ScanPages();
  std::vector<std::uint32_t> TablePages(TableWork& table, bool& trusted, bool& pastEnd);
  bool ReadsAsDataPage(std::uint32_t page);
  bool HoldsUndeletedRows(std::uint32_t page);
  // Whether the global usage map reads and calls the page free.
  bool CalledFree(std::uint32_t page) { return globalMap_ && globalMap_->Contains(page); }
  std::vector<std::uint32_t> OwnedPages(std::uint32_t tablePage);
  bool MendRowTable(TableWork& table, std::uint32_t number);
  void MendFreeSpace(std::uint32_t number);
  void FlagDeleted(RowPointer at);
  void DropForeignTail();
  void WriteOut(File& out);

  // The catalog and the table definitions.
  std::vector<CatalogEntry> ReadCatalog();
  void UnlinkLostTables();
  void ReadDefinitions(const std::vector<CatalogEntry>& entries);
  void DropLostCatalogRows();
  void LoseTable(const CatalogEntry& entry, const std::string& reason);
  std::string LostTableRow(const TableWork& table, const std::vector<RawField>& fields);
  void RememberDroppedObject(const TableDef& catalog, RowPointer at);
  void RememberTablesOnlyIndexesKnow(const TableWork& catalog);
  void LoseDroppedTables();
  void RewriteDefinition(TableWork& table);

  // The rows kept and dropped.
  void SalvageRows(TableWork& table);
  std::string ReadRow(TableWork& table, const std::vector<RequiredColumn>& required, const DataPage& page,
                      RowPointer at, KeptRow& kept, std::vector<RawField>& fields, bool& split);
  std::string FollowOverflow(TableWork& table, Bytes stub, RowPointer& dataAt, Bytes& data, PageRef& holder);
  void Keep(TableWork& table, KeptRow kept, const std::vector<RawField>& fields);
  std::string ClaimLongValue(TableWork& table, std::size_t column, Bytes field, KeptRow& kept);
  void NullValue(TableWork& table, const KeptRow& kept, std::size_t column, const std::string& reason);
  void Drop(TableWork& table, RowPointer at, const std::string& reason, const std::vector<RawField>* fields);
  std::vector<std::pair<std::string, std::string>> ReadableValues(const TableDef& def,
                                                                 const std::vector<RawField>& fields);

  // The rows other evidence brings back, or lists as lost.
  void ReviveFlaggedRows(TableWork& table, const std::vector<std::pair<RowPointer, std::string>>& unfollowed);
  bool Revive(TableWork& table, const IndexedRows& known, const std::vector<RequiredColumn>& required, RowPointer at,
              const char* flaggedAs);
  void WeighUnlistedPages(TableWork& table, const std::vector<std::uint32_t>& listed);
  void WeighDoubtfulRows(TableWork& table);
  std::string IndexNaming(const TableWork& table, const IndexedRows& known, const KeptRow& row);
  void ListRowsOnlyIndexesKnow(TableWork& table);
  std::string WhyGone(const TableWork& table, RowPointer at);
  std::vector<std::pair<std::string, std::string>> KeyValues(
      const TableDef& def, const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& keys);

  // What is found twice: a copied definition, a repeated unique key.
  void LoseCopiedDefinitions();
  bool NamesItsOwnPage(const TableWork& table);
  void DropUniqueRepeats(TableWork& table);

  // The usage maps.
  void DisownMapRowPages();
  void RewriteTableMaps(TableWork& table);
  void RewriteGlobalMap();
  std::vector<std::uint32_t> Within(RowPointer map, const std::vector<std::uint32_t>& pages);

  Work work_;
  std::vector<TableWork> tables_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> pagesOf_;  // owner -> its data pages, ascending
  std::optional<UsageMap> globalMap_;  // the source's, where it reads: the pages it calls free
  std::set<std::int32_t> lostIds_;
  std::set<std::int32_t> catalogIds_;  // of every object the salvaged catalog keeps
  std::vector<std::int32_t> droppedTables_;  // ids of tables whose catalog rows were dropped
  std::set<std::int32_t> indexedTables_;      // those of them an intact catalog index names
  std::set<std::uint32_t> claimedPages_;  // pages that are some structure's: not for a rebuilt root
  std::unordered_set<std::uint32_t> referenced_;  // rows holding another row's data, each used once
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> longValueOwner_;  // page -> (table, column)
};

}  // namespace jet::salvage
