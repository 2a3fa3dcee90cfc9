// The rows a salvage brings back on other evidence than their pages' row
// tables (an intact index, the global map), and the rows only indexes
// still show, listed as lost.
#include <algorithm>

#include "jet/index/keys/index_key_decode.h"
#include "jet/repair/salvager.h"
#include "jet/table/value_text.h"

namespace jet::salvage {

namespace {

// Rows taken from several passes back in storage order, as TableWork keeps them.
void SortInStorageOrder(std::vector<KeptRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const KeptRow& a, const KeptRow& b) { return a.at.raw() < b.at.raw(); });
}

}  // namespace

// A row whose offset's flags were hit reads wrong: flagged deleted, it is
// skipped; flagged as moved, its first bytes are taken for a pointer that
// leads nowhere. Where an intact index names such a row and the row, read
// as it stands, gives the index's key, the flags are mended and the row
// comes back, listed as restored (Access removes a deleted row's index
// entries and never moves a row without pointing the index at its
// stub). The moved rows that do not come back are dropped.
void Salvager::ReviveFlaggedRows(TableWork& table, const std::vector<std::pair<RowPointer, std::string>>& unfollowed) {
  IndexedRows known;
  if (!table.def.realIndexes.empty()) known = RowsIntactIndexesKnow(work_, table);
  const std::vector<RequiredColumn> required = RequiredColumns(table.def);
  std::set<std::uint32_t> kept;
  for (const KeptRow& row : table.rows) kept.insert(row.at.raw());
  bool revived = false;
  for (const auto& [at, problem] : unfollowed) {
    if (known.rows.count(at.raw()) != 0 && Revive(table, known, required, at, "an overflow pointer")) {
      revived = true;
      continue;
    }
    Drop(table, at, problem, nullptr);
  }
  for (const auto& [raw, keys] : known.rows) {
    const RowPointer at = RowPointer::FromRaw(raw);
    if (kept.count(raw) != 0 || table.listed.count(raw) != 0 ||
        !std::binary_search(table.dataPages.begin(), table.dataPages.end(), at.page)) {
      continue;
    }
    try {
      const DataPage page(work_.Read(at.page));
      if (at.row >= page.rowCount() || !page.slot(at.row).deleted()) continue;
    } catch (const JetError&) {
      continue;
    }
    if (Revive(table, known, required, at, "deleted")) {
      ++table.rowsFound;
      revived = true;
    }
  }
  if (!revived) return;
  SortInStorageOrder(table.rows);
}

// Reads the row at `at` with its offset's flags cleared; keeps it and
// lists it as restored where an intact index names it with its key, else
// puts the flags back and returns false.
bool Salvager::Revive(TableWork& table, const IndexedRows& known, const std::vector<RequiredColumn>& required,
                      RowPointer at, const char* flaggedAs) {
  const std::size_t entry = kDataPageRowTableOffset + 2 * std::size_t{at.row};
  const std::uint16_t flags = U16(work_.Read(at.page)->view(), entry, "data page");
  PutU16(work_.Edit(at.page).bytes, entry, flags & ~(kRowDeletedFlag | kRowOverflowFlag));
  KeptRow kept{at, at, {}};
  std::vector<RawField> fields;
  bool split = false;
  std::string namedBy;
  try {
    const DataPage page(work_.Read(at.page));
    if (ReadRow(table, required, page, at, kept, fields, split).empty()) namedBy = IndexNaming(table, known, kept);
  } catch (const JetError&) {
  }
  if (namedBy.empty()) {
    PutU16(work_.Edit(at.page).bytes, entry, flags);
    return false;
  }
  RepairChange change;
  change.kind = RepairChange::Kind::RestoredRow;
  change.table = table.entry.name;
  change.page = at.page;
  change.row = at.row;
  change.reason = std::string("its row offset marked it as ") + flaggedAs + "; index \"" + namedBy +
                  "\" names it with the key its values give";
  change.values = ReadableValues(table.def, fields);
  work_.report.changes.push_back(std::move(change));
  Keep(table, std::move(kept), fields);
  return true;
}

// A map that reads but accounts for fewer rows than the definition
// records may have lost pages from its list (a damaged map row can read as
// a map of nothing): the pages the table owns that the global map, where
// it reads, calls in use are weighed too.
void Salvager::WeighUnlistedPages(TableWork& table, const std::vector<std::uint32_t>& listed) {
  auto it = pagesOf_.find(table.def.page);
  if (!globalMap_ || it == pagesOf_.end()) return;
  for (std::uint32_t p : it->second) {
    const bool known = std::find(listed.begin(), listed.end(), p) != listed.end() ||
                       std::find(table.doubtfulPages.begin(), table.doubtfulPages.end(), p) !=
                           table.doubtfulPages.end();
    if (known || CalledFree(p)) continue;
    table.doubtfulPages.push_back(p);
    // The map left out a page in use that holds rows: those the count
    // still misses after weighing are lost, not a stale count. A page of
    // deleted rows only is one Access emptied and left marked in use (seen
    // in real files whose counts were stale too): it testifies to no loss.
    if (HoldsUndeletedRows(p)) table.pagesLost = true;
  }
}

bool Salvager::HoldsUndeletedRows(std::uint32_t number) {
  try {
    const DataPage page(work_.Read(number));
    for (std::size_t r = 0; r < page.rowCount(); ++r) {
      if (!page.slot(r).deleted()) return true;
    }
    return false;
  } catch (const JetError&) {
    return true;
  }
}

// The rows of the pages the maps disagree about (see TablePages). A row
// an intact index of the table names with its key comes back, listed as
// restored where the global map calls its page free; one no intact index
// names stays out as a deleted row, listed as not restored; in a table
// without an intact index, a row comes back (listed) unless the global
// map calls its page free or its page map, which leaves the page out, lost
// a page it lists. The rows left out of a page that keeps others are
// flagged deleted there.
void Salvager::WeighDoubtfulRows(TableWork& table) {
  if (table.doubtfulPages.empty()) return;
  const IndexedRows known = RowsIntactIndexesKnow(work_, table);
  const std::vector<RequiredColumn> required = RequiredColumns(table.def);
  std::vector<RawField> fields;
  for (std::uint32_t number : table.doubtfulPages) {
    std::optional<DataPage> page;
    try {
      page.emplace(work_.Read(number));
    } catch (const JetError&) {
      table.pagesLost = true;
      continue;
    }
    const bool free = CalledFree(number);
    std::vector<std::uint8_t> leftOut;
    std::size_t restored = 0;
    for (std::size_t r = 0; r < page->rowCount(); ++r) {
      if (page->slot(r).deleted()) continue;
      const RowPointer at{number, static_cast<std::uint8_t>(r)};
      KeptRow kept{at, at, {}};
      bool split = false;
      std::string problem = ReadRow(table, required, *page, at, kept, fields, split);
      if (!problem.empty() && known.rows.count(at.raw()) != 0) {
        // An index names it: a row of the table, lost.
        ++table.rowsFound;
        Drop(table, at, problem, split ? &fields : nullptr);
        continue;
      }
      std::string namedBy;
      if (problem.empty()) namedBy = IndexNaming(table, known, kept);
      // A page the map leaves out does not stand in for a lost one it lists.
      const bool standsIn = !table.listedPageLost ||
                            std::find(table.mapPages.begin(), table.mapPages.end(), number) != table.mapPages.end();
      const bool restore =
          problem.empty() && (!namedBy.empty() || (known.intactIndexes == 0 && !free && standsIn));
      if (problem.empty() && !restore) {
        problem = known.intactIndexes != 0 ? "no intact index of the table names it"
                  : free                   ? "its page is free in the global usage map"
                                           : "its table's page map leaves its page out and lost a page it lists";
      }
      RepairChange change;
      change.kind = restore ? RepairChange::Kind::RestoredRow : RepairChange::Kind::UnrestoredRow;
      change.table = table.entry.name;
      change.page = number;
      change.row = at.row;
      change.reason = restore ? (namedBy.empty() ? "only its page's owner field names the table"
                                                 : "index \"" + namedBy + "\" names it, its page is free in the global usage map")
                              : problem;
      if (split) change.values = ReadableValues(table.def, fields);
      if (!restore) {
        leftOut.push_back(at.row);
        work_.report.changes.push_back(std::move(change));
        continue;
      }
      // An index and the global map agreeing are as good as the two maps.
      if (namedBy.empty() || free) work_.report.changes.push_back(std::move(change));
      ++table.rowsFound;
      ++restored;
      Keep(table, std::move(kept), fields);
    }
    if (restored == 0) continue;
    for (std::uint8_t row : leftOut) FlagDeleted({number, row});
    table.dataPages.push_back(number);
    MendFreeSpace(number);
  }
  // A restored row's data moved to another page of the table goes with it.
  for (const KeptRow& row : table.rows) {
    if (std::find(table.dataPages.begin(), table.dataPages.end(), row.data.page) == table.dataPages.end()) {
      table.dataPages.push_back(row.data.page);
    }
  }
  std::sort(table.dataPages.begin(), table.dataPages.end());
  SortInStorageOrder(table.rows);
}

// The intact index that names the row with the key its values give, or "".
std::string Salvager::IndexNaming(const TableWork& table, const IndexedRows& known, const KeptRow& row) {
  auto it = known.rows.find(row.at.raw());
  if (it == known.rows.end()) return {};
  for (const auto& [index, key] : it->second) {
    std::string unencodable;
    const auto own = KeyOfRow(work_, table.def, table.def.realIndexes[index], row, unencodable);
    if (own && *own != key) return {};
  }
  return IndexLabel(table.def, it->second.front().first);
}

// Rows the damage took with their pages still show in the entries of the
// table's intact indexes, and in the count its definition keeps: each is
// listed as lost, with the values its keys hold (as are rows dropped
// without readable values).
void Salvager::ListRowsOnlyIndexesKnow(TableWork& table) {
  const IndexedRows known = RowsIntactIndexesKnow(work_, table);
  std::set<std::uint32_t> kept;
  for (const KeptRow& row : table.rows) kept.insert(row.at.raw());
  std::map<std::uint32_t, RepairChange*> valueless;
  for (RepairChange& change : work_.report.changes) {
    if (change.kind == RepairChange::Kind::DroppedRow && change.table == table.entry.name && change.values.empty()) {
      valueless.emplace(RowPointer{change.page, change.row}.raw(), &change);
    }
  }
  std::vector<RepairChange> lost;
  for (const auto& [raw, keys] : known.rows) {
    if (kept.count(raw) != 0) continue;
    auto listed = valueless.find(raw);
    if (table.listed.count(raw) != 0) {
      if (listed != valueless.end()) listed->second->values = KeyValues(table.def, keys);
      continue;
    }
    const RowPointer at = RowPointer::FromRaw(raw);
    RepairChange change;
    change.kind = RepairChange::Kind::DroppedRow;
    change.table = table.entry.name;
    change.page = at.page;
    change.row = at.row;
    change.reason = WhyGone(table, at) + "; index \"" + IndexLabel(table.def, keys.front().first) + "\" lists it";
    change.values = KeyValues(table.def, keys);
    lost.push_back(std::move(change));
    table.listed.insert(raw);
  }
  if (!lost.empty()) {
    table.rowsFound += lost.size();
    table.lostRows = true;
    table.pagesLost = true;
    work_.report.changes.insert(work_.report.changes.end(), lost.begin(), lost.end());
  }
  if (table.pagesLost && table.def.rowCount > table.rowsFound) {
    RepairChange change;
    change.kind = RepairChange::Kind::MissingRows;
    change.table = table.entry.name;
    change.rows = table.def.rowCount - table.rowsFound;
    change.reason = "the table records " + std::to_string(table.def.rowCount) + " rows, its pages and indexes show " +
                    std::to_string(table.rowsFound);
    table.rowsFound = table.def.rowCount;
    table.lostRows = true;
    work_.report.changes.push_back(std::move(change));
  }
}

// Why an index entry's row is not among those kept.
std::string Salvager::WhyGone(const TableWork& table, RowPointer at) {
  if (at.page >= work_.pageCount()) return "its page " + std::to_string(at.page) + " is past the end of the file";
  try {
    DataPage page(work_.Read(at.page));
    if (page.isLongValuePage() || page.owner() != table.def.page) {
      return "its page " + std::to_string(at.page) + " no longer holds the table's rows";
    }
    if (at.row >= page.rowCount() || page.slot(at.row).deleted()) return "its row is no longer on its page";
    return "its page " + std::to_string(at.page) + " is not among the table's pages";
  } catch (const JetError&) {
    return "its page " + std::to_string(at.page) + " no longer reads as a data page";
  }
}

// The values a row's index keys give back, in column order.
std::vector<std::pair<std::string, std::string>> Salvager::KeyValues(
    const TableDef& def, const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& keys) {
  std::map<std::size_t, std::string> byColumn;
  for (const auto& [index, key] : keys) {
    for (const auto& [c, value] : DecodeIndexKey(def, def.realIndexes[index], key)) {
      byColumn.emplace(c, FormatValue(def.columns[c], value));
    }
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& [c, text] : byColumn) values.emplace_back(def.columns[c].name, text);
  return values;
}

}  // namespace jet::salvage
