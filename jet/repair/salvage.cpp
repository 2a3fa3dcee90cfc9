#include "jet/repair/salvage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "jet/page/data_page.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_decode.h"
#include "jet/index/keys/learn_weights.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/page/usage_map_writer.h"
#include "jet/table/row_frame.h"
#include "jet/repair/salvage_work.h"
#include "jet/table/table_def_check.h"
#include "jet/page/usage_map.h"
#include "jet/table/value_text.h"

namespace jet {
namespace salvage {

PageRef Work::Read(std::uint32_t page) {
  auto it = mended_.find(page);
  if (it != mended_.end()) return it->second;
  return source_.Read(page);
}

Page& Work::Edit(std::uint32_t page) {
  auto it = mended_.find(page);
  if (it != mended_.end()) return *it->second;
  auto copy = std::make_shared<Page>(*source_.Read(page));
  return *mended_.emplace(page, std::move(copy)).first->second;
}

std::uint32_t Work::Append() {
  auto fresh = std::make_shared<Page>();
  fresh->number = pageCount_;
  mended_.emplace(pageCount_, std::move(fresh));
  return pageCount_++;
}

const LearnedWeights& Work::Weights() {
  if (!weights_) {
    try {
      weights_ = LearnWeights(source_);
    } catch (const JetError&) {
      weights_.emplace();  // a catalog that cannot be read teaches nothing
    }
  }
  return *weights_;
}

RowPointer Work::AddMapRow(std::vector<std::uint8_t> row) {
  std::size_t used = kDataPageRowTableOffset;
  for (const auto& r : mapRows_) used += r.size() + 2;
  if (mapPage_ == 0 || used + row.size() + 2 > kPageSize) {
    mapPage_ = Append();
    mapRows_.clear();
  }
  mapRows_.push_back(std::move(row));
  // Like the pages Access keeps map rows on: a data page of owner 0.
  Page& page = Edit(mapPage_);
  page.bytes.fill(0);
  page.bytes[0] = kPageData;
  page.bytes[1] = 0x01;
  std::vector<Bytes> rows(mapRows_.begin(), mapRows_.end());
  LayDataPageRows(page.bytes, rows);
  // Taken at once: a damaged pointer past the source's end may name it.
  const RowPointer at{mapPage_, static_cast<std::uint8_t>(mapRows_.size() - 1)};
  TakeMapRow(at);
  return at;
}

std::set<std::uint32_t> Work::MapRowPages() const {
  std::set<std::uint32_t> pages;
  for (std::uint32_t raw : mapRowsTaken_) pages.insert(RowPointer::FromRaw(raw).page);
  return pages;
}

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
  if (5 + bitmap + 2 + kDataPageRowTableOffset > kPageSize) {
    throw JetError(ErrorKind::NotImplemented, "usage map at page " + std::to_string(at.page) + " row " +
                                                  std::to_string(at.row) + ": its pages span too far for a new map");
  }
  std::vector<std::uint8_t> row(5 + bitmap, 0);
  row[0] = kUsageMapInline;
  PutU32(row, 1, start);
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
  const std::size_t ranges = (row.size() - 1) / 4;
  for (std::size_t range = 0; range < ranges; ++range) {
    const std::uint64_t first = std::uint64_t{range} * kPagesPerMapPage;
    std::uint32_t mapPage = U32(Bytes(row.data(), row.size()), 1 + 4 * range, where);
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

namespace {

std::string RowText(RowPointer p) { return std::to_string(p.page) + ":" + std::to_string(p.row); }

// Columns no live row may leave null: in a primary key or an index Access
// marks required; a Boolean is never null. Positions into def.columns.
using Required = std::vector<std::pair<std::size_t, std::string>>;
Required RequiredColumns(const TableDef& def) {
  Required required;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    const RealIndex& index = def.realIndexes[i];
    bool primary = false;
    for (const LogicalIndex& logical : def.logicalIndexes) {
      primary = primary || (logical.realIndex == i && logical.type == kIndexTypePrimary);
    }
    if (!primary && (index.flags & kIndexRequiredFlag) == 0) continue;
    for (const IndexColumn& ic : index.columns) {
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (def.columns[c].number == ic.column && def.columns[c].type != ColumnType::Boolean) {
          required.emplace_back(c, IndexName(def, i));
        }
      }
    }
  }
  return required;
}

// How ReadRow's problem starts when a row's overflow pointer leads nowhere.
const std::string kUnfollowed = "its overflow pointer ";

// Rows taken from several passes back in storage order, as TableWork keeps them.
void SortInStorageOrder(std::vector<KeptRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const KeptRow& a, const KeptRow& b) { return a.at.raw() < b.at.raw(); });
}

class Salvager {
 public:
  explicit Salvager(PageFile& source) : work_(source) {
    // Page 1's rows are the global maps, rewritten last: a table whose
    // damaged definition points there gets a row of its own.
    work_.TakeMapRow(kGlobalUsageMap);
    work_.TakeMapRow(kSecondGlobalUsageMap);
  }

  RepairReport Run(File& out) {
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

 private:
  // Which data pages name which owner: the table maps are not trusted.
  void ScanPages() {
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
  // agree on go to `doubtful`: listed by the table's map but free in the
  // global one, or every page it owns when its map cannot be trusted.
  // `trusted` tells whether the map was, `pastEnd` whether it also lists
  // pages past the end of the file.
  std::vector<std::uint32_t> TablePages(std::uint32_t tablePage, std::optional<RowPointer> map, bool& trusted,
                                        bool& pastEnd, std::vector<std::uint32_t>& doubtful) {
    trusted = false;
    pastEnd = false;
    static const std::vector<std::uint32_t> kNone;
    auto it = pagesOf_.find(tablePage);
    const std::vector<std::uint32_t>& owned = it == pagesOf_.end() ? kNone : it->second;
    std::vector<std::uint32_t> pages;
    if (map) {
      try {
        // A map that lists pages past the end (of a file cut short) is
        // still trusted for the pages it lists within the file: the pages
        // it does not list are not the table's now, however their rows read.
        // Its rows past the end are lost (see SalvageRows).
        const UsageMap used = UsageMap::Read(work_.source(), *map);
        if (std::includes(owned.begin(), owned.end(), used.pages().begin(), used.pages().end())) {
          trusted = true;
          pastEnd = used.pagesPastEnd() != 0;
          for (std::uint32_t p : used.pages()) (CalledFree(p) ? doubtful : pages).push_back(p);
          return pages;
        }
      } catch (const JetError&) {
      }
    }
    doubtful = owned;
    return pages;
  }

  // A long-value page whose rows in use are maps alone (a page copied over
  // a page of map rows) becomes such a page again: one that names no owner,
  // as Access writes it.
  void DisownMapRowPages() {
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

  // Whether the global usage map reads and calls the page free.
  bool CalledFree(std::uint32_t page) { return globalMap_ && globalMap_->Contains(page); }

  // The pages a table left out owns that the global map does not call free,
  // to count the rows it loses.
  std::vector<std::uint32_t> OwnedPages(std::uint32_t tablePage) {
    std::vector<std::uint32_t> pages;
    auto it = pagesOf_.find(tablePage);
    if (it == pagesOf_.end()) return pages;
    for (std::uint32_t p : it->second) {
      if (!CalledFree(p)) pages.push_back(p);
    }
    return pages;
  }

  // MSysObjects from its fixed place, its rows salvaged like any table's
  // (from the pages it owns where its map cannot be trusted); the tables its kept rows
  // list. It becomes tables_[0]. Throws where it cannot be read at all.
  std::vector<CatalogEntry> ReadCatalog() {
    TableWork catalog;
    catalog.entry.id = static_cast<std::int32_t>(kCatalogPage);
    catalog.entry.name = "MSysObjects";
    catalog.entry.type = kObjectTable;
    catalog.entry.flags = kObjectSystemFlags;
    try {
      catalog.def = ReadTableDef(work_.source(), kCatalogPage);
      const std::vector<std::string> problems = TableDefCountProblems(catalog.def);
      if (!problems.empty()) throw JetError(ErrorKind::Corrupt, "its definition " + problems.front());
    } catch (const JetError& e) {
      throw JetError(ErrorKind::Corrupt, std::string("catalog on page 2: MSysObjects cannot be read: ") + e.what());
    }
    // A global map that calls the catalog's own definition free says
    // nothing about which pages are free.
    for (std::uint32_t page : catalog.def.pages) {
      if (CalledFree(page)) globalMap_.reset();
    }
    tables_.push_back(std::move(catalog));
    const TableDef& def = tables_[0].def;
    auto column = [&](const char* name) {
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (def.columns[c].name == name) return c;
      }
      throw JetError(ErrorKind::Corrupt, std::string("catalog on page 2: MSysObjects lacks its column ") + name);
    };
    const std::size_t id = column("Id"), name = column("Name"), type = column("Type"), flags = column("Flags");
    SalvageRows(tables_[0]);
    WeighDoubtfulRows(tables_[0]);
    RememberTablesOnlyIndexesKnow(tables_[0]);
    std::vector<CatalogEntry> entries;
    std::vector<RawField> fields;
    std::map<std::int32_t, std::string> named;  // id -> the name its first row gives
    std::vector<std::size_t> repeats;
    for (std::size_t r = 0; r < tables_[0].rows.size(); ++r) {
      const KeptRow& row = tables_[0].rows[r];
      SplitRowFields(def, DataPage(work_.Read(row.data.page)).row(row.data.row), fields);
      auto number = [&](std::size_t c) -> std::int64_t {
        try {
          const Value v = DecodeField(work_.source(), def.columns[c], fields[c], "catalog row");
          if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
        } catch (const JetError&) {
        }
        return 0;
      };
      CatalogEntry e;
      e.id = static_cast<std::int32_t>(number(id));
      e.type = static_cast<std::int16_t>(number(type) & 0x7FFF);
      e.flags = static_cast<std::uint32_t>(number(flags));
      try {
        const Value v = DecodeField(work_.source(), def.columns[name], fields[name], "catalog row");
        if (const auto* text = std::get_if<std::string>(&v)) e.name = *text;
      } catch (const JetError&) {
      }
      // An object's Id is its own: a later row repeating it (a table's
      // id is its definition page) would take the first one's table.
      if (auto [first, fresh] = named.emplace(e.id, e.name); !fresh) {
        Drop(tables_[0], row.at, "it repeats the Id " + std::to_string(e.id) + " of \"" + first->second + "\"",
             &fields);
        repeats.push_back(r);
        continue;
      }
      // A damaged type leaves a table's row describing something else under
      // the table's id; a renumbered table would then take that id. The
      // row goes, and the table with it, named by its definition's page.
      if (!e.isTable() && IsTableDefinitionId(e.id)) {
        Drop(tables_[0], row.at, "its Id " + std::to_string(e.id) + " is a table's, but its Type is not", &fields);
        droppedTables_.push_back(e.id);
        repeats.push_back(r);
        continue;
      }
      catalogIds_.insert(e.id);
      if (!e.isTable()) continue;
      if (e.tablePage() == kCatalogPage) {
        tables_[0].entry = e;
        continue;
      }
      entries.push_back(std::move(e));
    }
    for (auto it = repeats.rbegin(); it != repeats.rend(); ++it) {
      tables_[0].rows.erase(tables_[0].rows.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return entries;
  }

  // A relationship with a table left out goes: the index on the other side
  // stays as a plain index (Jet marks "no related index" with -1), so no
  // definition names an id that no table has.
  void UnlinkLostTables() {
    std::set<std::uint32_t> kept;
    for (const TableWork& table : tables_) kept.insert(table.def.page);
    for (TableWork& table : tables_) {
      for (LogicalIndex& logical : table.def.logicalIndexes) {
        if (logical.relatedTablePage == 0 || kept.count(logical.relatedTablePage) != 0) continue;
        logical.relatedTablePage = 0;
        logical.relatedIndex = 0xFFFFFFFF;
        logical.relatedTableType = 0;
        logical.cascadeUpdates = 0;
        logical.cascadeDeletes = 0;
        if (logical.type == kIndexTypeForeignKey) logical.type = 0;
        table.definitionChanged = true;
      }
    }
  }

  void ReadDefinitions(const std::vector<CatalogEntry>& entries) {
    std::set<std::uint32_t> seen{kCatalogPage};
    for (const CatalogEntry& entry : entries) {
      const std::uint32_t page = entry.tablePage();
      std::string problem;
      TableWork table;
      table.entry = entry;
      if (page < kCatalogPage || page >= work_.pageCount()) {
        problem = "its definition page " + std::to_string(page) + " is outside the file";
      } else if (!seen.insert(page).second) {
        problem = "its definition page " + std::to_string(page) + " is another table's";
      } else {
        try {
          table.def = ReadTableDef(work_.source(), page);
          const std::vector<std::string> problems = TableDefCountProblems(table.def);
          if (!problems.empty()) problem = "its definition " + problems.front();
        } catch (const JetError& e) {
          problem = e.what();
        }
      }
      if (problem.empty()) {
        tables_.push_back(std::move(table));
        continue;
      }
      LoseTable(entry, problem);
    }
  }

  // A definition page holding a byte-for-byte copy of another table's
  // definition (a page written over another) describes that other table:
  // Access never writes two alike, since each names its own maps and index
  // roots. The copy is the one whose index roots and mapped pages name the
  // other its owner; its table is left out with its rows listed, as a table
  // whose definition cannot be read is. Where neither or both name their
  // own page, nothing tells them apart and both stay.
  void LoseCopiedDefinitions() {
    std::map<std::vector<std::uint8_t>, std::size_t> byBytes;
    std::vector<std::pair<std::size_t, std::size_t>> copies;  // (copy, original)
    for (std::size_t t = 1; t < tables_.size(); ++t) {
      const PageRef page = work_.Read(tables_[t].def.page);
      auto [it, fresh] = byBytes.emplace(std::vector<std::uint8_t>(page->bytes.begin(), page->bytes.end()), t);
      if (fresh) continue;
      const bool earlier = NamesItsOwnPage(tables_[it->second]), later = NamesItsOwnPage(tables_[t]);
      if (earlier && !later) copies.emplace_back(t, it->second);
      if (later && !earlier) copies.emplace_back(it->second, t);
    }
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [copy, original] : copies) {
      LoseTable(tables_[copy].entry, "its definition page " + std::to_string(tables_[copy].def.page) +
                                         " holds a copy of the definition of \"" + tables_[original].entry.name + "\"");
      tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(copy));
    }
  }

  // Whether a page the definition points at (an index root, a page its map
  // lists) names the definition's page its owner.
  bool NamesItsOwnPage(const TableWork& table) {
    const TableDef& def = table.def;
    for (const RealIndex& index : def.realIndexes) {
      if (index.firstPage == 0 || index.firstPage >= work_.pageCount()) continue;
      const PageRef page = work_.Read(index.firstPage);
      if ((page->bytes[0] == kPageIndexNode || page->bytes[0] == kPageIndexLeaf) &&
          U32(page->view(), kIndexTableDefOffset, "index page") == def.page) {
        return true;
      }
    }
    try {
      const UsageMap used = UsageMap::Read(work_.source(), def.usedPages);
      auto it = pagesOf_.find(def.page);
      if (it == pagesOf_.end()) return false;
      return std::any_of(used.pages().begin(), used.pages().end(), [&](std::uint32_t p) {
        return std::binary_search(it->second.begin(), it->second.end(), p);
      });
    } catch (const JetError&) {
      return false;
    }
  }

  // The catalog rows of the tables left out go with them.
  void DropLostCatalogRows() {
    if (lostIds_.empty()) return;
    TableWork& catalog = tables_[0];
    std::vector<RawField> fields;
    for (std::size_t r = catalog.rows.size(); r-- > 0;) {
      const KeptRow& row = catalog.rows[r];
      SplitRowFields(catalog.def, DataPage(work_.Read(row.data.page)).row(row.data.row), fields);
      if (LostTableRow(catalog, fields).empty()) continue;
      Drop(catalog, row.at, "it describes a table that is left out", &fields);
      catalog.rows.erase(catalog.rows.begin() + static_cast<std::ptrdiff_t>(r));
    }
  }

  // A table whose definition cannot be read leaves the catalog; its rows,
  // where they can be found, are listed without values, so that the rows
  // of the source still add up to those kept and those listed.
  void LoseTable(const CatalogEntry& entry, const std::string& reason) {
    RepairChange change;
    change.kind = RepairChange::Kind::LostTable;
    change.table = entry.name;
    change.reason = reason;
    work_.report.changes.push_back(std::move(change));
    lostIds_.insert(entry.id);
    std::uint64_t found = 0;
    if (entry.tablePage() >= kCatalogPage) {
      for (std::uint32_t p : OwnedPages(entry.tablePage())) {
        try {
          DataPage page(work_.Read(p));
          for (std::size_t r = 0; r < page.rowCount(); ++r) {
            if (page.slot(r).deleted()) continue;
            ++found;
            RepairChange row;
            row.kind = RepairChange::Kind::DroppedRow;
            row.table = entry.name;
            row.page = p;
            row.row = static_cast<std::uint8_t>(r);
            row.reason = "its table is left out";
            work_.report.changes.push_back(std::move(row));
          }
        } catch (const JetError&) {
        }
      }
    }
    work_.report.tables[entry.name] = {found, 0, entry.isSystem()};
  }

  // A data page whose row table names offsets no row can have: those rows
  // are dropped by flagging them deleted, which leaves every other row's
  // extent as it was. False when the page is no data page at all.
  bool MendRowTable(TableWork& table, std::uint32_t number) {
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
  void MendFreeSpace(std::uint32_t number) {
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

  void SalvageRows(TableWork& table) {
    const Required required = RequiredColumns(table.def);
    std::vector<RawField> fields;
    bool trusted = false, pastEnd = false;
    const std::vector<std::uint32_t> pages = TablePages(table.def.page, table.def.usedPages, trusted, pastEnd,
                                                        table.doubtfulPages);
    table.pagesLost = !trusted || pastEnd;
    std::vector<std::pair<RowPointer, std::string>> unfollowed;
    for (std::uint32_t number : pages) {
      if (!MendRowTable(table, number)) {
        table.pagesLost = true;
        continue;
      }
      table.dataPages.push_back(number);
      DataPage page(work_.Read(number));
      for (std::size_t r = 0; r < page.rowCount(); ++r) {
        if (page.slot(r).deleted()) continue;
        ++table.rowsFound;
        const RowPointer at{number, static_cast<std::uint8_t>(r)};
        KeptRow kept{at, at, {}};
        bool split = false;
        const std::string problem = ReadRow(table, required, page, at, kept, fields, split);
        if (problem.rfind(kUnfollowed, 0) == 0) {
          unfollowed.emplace_back(at, problem);
        } else if (!problem.empty()) {
          Drop(table, at, problem, split ? &fields : nullptr);
        } else {
          Keep(table, std::move(kept), fields);
        }
      }
      MendFreeSpace(number);
    }
    ReviveFlaggedRows(table, unfollowed);
    if (trusted && table.rowsFound < table.def.rowCount) WeighUnlistedPages(table, pages);
  }

  // A row whose offset's flags were hit reads wrong: flagged deleted, it is
  // skipped; flagged as moved, its first bytes are taken for a pointer that
  // leads nowhere. Where an intact index names such a row and the row, read
  // as it stands, gives the index's key, the flags are mended and the row
  // comes back, listed as restored (Access removes a deleted row's index
  // entries and never moves a row without pointing the index at its
  // stub). The moved rows that do not come back are dropped.
  void ReviveFlaggedRows(TableWork& table, const std::vector<std::pair<RowPointer, std::string>>& unfollowed) {
    IndexedRows known;
    if (!table.def.realIndexes.empty()) known = RowsIntactIndexesKnow(work_, table);
    const Required required = RequiredColumns(table.def);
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
  bool Revive(TableWork& table, const IndexedRows& known, const Required& required, RowPointer at,
              const char* flaggedAs) {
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
  void WeighUnlistedPages(TableWork& table, const std::vector<std::uint32_t>& listed) {
    auto it = pagesOf_.find(table.def.page);
    if (!globalMap_ || it == pagesOf_.end()) return;
    for (std::uint32_t p : it->second) {
      const bool known = std::find(listed.begin(), listed.end(), p) != listed.end() ||
                         std::find(table.doubtfulPages.begin(), table.doubtfulPages.end(), p) !=
                             table.doubtfulPages.end();
      if (known || CalledFree(p)) continue;
      table.doubtfulPages.push_back(p);
      // The map left out a page in use: rows the count still misses after
      // weighing are lost, not a stale count.
      table.pagesLost = true;
    }
  }

  // Whether a live row decodes against its table: "" with `kept.data` and
  // `fields` filled, else what is wrong (`split` when its fields read).
  // `required` are the table's RequiredColumns.
  std::string ReadRow(TableWork& table, const Required& required, const DataPage& page, RowPointer at, KeptRow& kept,
                      std::vector<RawField>& fields, bool& split) {
    const TableDef& def = table.def;
    Bytes data;
    std::string problem;
    PageRef holder;
    if (page.slot(at.row).overflow()) {
      problem = FollowOverflow(table, page.row(at.row), kept.data, data, holder);
    } else {
      data = page.row(at.row);
    }
    split = false;
    if (problem.empty()) {
      problem = SplitRowFields(def, data, fields);
      split = problem.empty();
    }
    for (std::size_t c = 0; problem.empty() && c < def.columns.size(); ++c) {
      const std::size_t width = ValueWidth(def.columns[c].type);
      if (fields[c].present && def.columns[c].type != ColumnType::Boolean && !def.columns[c].isLongValue() &&
          fields[c].data.size() < width) {
        problem = "column \"" + def.columns[c].name + "\" holds " + std::to_string(fields[c].data.size()) +
                  " bytes, needs " + std::to_string(width);
      }
    }
    for (const auto& [c, index] : required) {
      if (problem.empty() && !fields[c].present) {
        problem = "column \"" + def.columns[c].name + "\" is null, which index \"" + index + "\" does not allow";
      }
    }
    if (problem.empty()) problem = LostTableRow(table, fields);
    if (!problem.empty()) kept.data = at;
    return problem;
  }

  // A row that decodes joins the kept ones, its long values claimed (or
  // nulled where their chains are broken).
  void Keep(TableWork& table, KeptRow kept, const std::vector<RawField>& fields) {
    for (std::size_t c = 0; c < table.def.columns.size(); ++c) {
      if (!table.def.columns[c].isLongValue() || !fields[c].present) continue;
      const std::string lost = ClaimLongValue(table, c, fields[c].data, kept);
      if (!lost.empty()) NullValue(table, kept, c, lost);
    }
    table.rows.push_back(std::move(kept));
  }

  // The rows of the pages the maps disagree about (see TablePages). A row
  // an intact index of the table names with its key comes back, listed as
  // restored where the global map calls its page free; one no intact index
  // names stays out as a deleted row, listed as not restored; in a table
  // without an intact index, a row comes back (listed) unless the global
  // map calls its page free. The rows left out of a page that keeps others
  // are flagged deleted there.
  void WeighDoubtfulRows(TableWork& table) {
    if (table.doubtfulPages.empty()) return;
    const IndexedRows known = RowsIntactIndexesKnow(work_, table);
    const Required required = RequiredColumns(table.def);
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
        const bool restore = problem.empty() && (!namedBy.empty() || (known.intactIndexes == 0 && !free));
        if (problem.empty() && !restore) {
          problem = known.intactIndexes != 0 ? "no intact index of the table names it"
                                             : "its page is free in the global usage map";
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
  std::string IndexNaming(const TableWork& table, const IndexedRows& known, const KeptRow& row) {
    auto it = known.rows.find(row.at.raw());
    if (it == known.rows.end()) return {};
    for (const auto& [index, key] : it->second) {
      std::string unencodable;
      const auto own = KeyOfRow(work_, table.def, table.def.realIndexes[index], row, unencodable);
      if (own && *own != key) return {};
    }
    return IndexName(table.def, it->second.front().first);
  }

  // A catalog row that describes a table left out goes with it, and so do
  // the table's permissions: a later table could take its id.
  std::string LostTableRow(const TableWork& table, const std::vector<RawField>& fields) {
    const TableDef& def = table.def;
    const bool rights = def.page != kCatalogPage && table.entry.name == "MSysACEs";
    const char* idColumn = def.page == kCatalogPage ? "Id" : rights ? "ObjectId" : nullptr;
    if (idColumn == nullptr) return {};
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      if (def.columns[c].name != idColumn || !fields[c].present || fields[c].data.size() < 4) continue;
      const auto id = static_cast<std::int32_t>(U32(fields[c].data, 0, "catalog row"));
      if (lostIds_.count(id) != 0) return "it describes a table that is left out";
      // Rights on an object whose catalog row was dropped: its id, a page
      // number, would lie among the tables' ids that compaction renumbers.
      if (rights && id > 0 && static_cast<std::uint32_t>(id) < work_.pageCount() && catalogIds_.count(id) == 0) {
        return "the object it gives rights on is not in the catalog";
      }
    }
    return {};
  }

  // The data of an overflow row (see overflow_row.h), each row on the way
  // used by this row alone. Returns what is wrong, or "".
  std::string FollowOverflow(TableWork& table, Bytes stub, RowPointer& dataAt, Bytes& data, PageRef& holder) {
    OverflowData moved;
    const std::string problem = FollowOverflowRow(
        work_.pageCount(), [this](std::uint32_t page) { return work_.Read(page); }, table.def.page, stub, moved,
        [this](RowPointer row) { return referenced_.insert(row.raw()).second; });
    if (!problem.empty()) return kUnfollowed + problem;
    dataAt = moved.at;
    data = moved.bytes;
    holder = std::move(moved.holder);
    return {};
  }

  // A memo or OLE value stored in rows of its own: each on a long-value
  // page that holds only this column's values, used once, the chain adding
  // up to the declared length and ending there. Returns what is wrong, or ""
  // with the value's rows claimed.
  std::string ClaimLongValue(TableWork& table, std::size_t column, Bytes field, KeptRow& kept) {
    const std::string where = "long value";
    try {
      const LongValueRef ref = ParseLongValueRef(field, where);
      if (ref.kind == LongValueKind::Inline) return {};
      std::vector<RowPointer> rows;
      std::uint64_t total = 0;
      ForEachLongValueRow(work_.source(), ref, where, [&](RowPointer row, Bytes bytes) {
        rows.push_back(row);
        total += bytes.size();
      });
      if (total != ref.length) {
        return "its value declares " + std::to_string(ref.length) + " bytes, its rows hold " + std::to_string(total);
      }
      const std::pair<std::uint32_t, std::size_t> owner{table.def.page, column};
      for (RowPointer row : rows) {
        if (!DataPage(work_.Read(row.page)).isLongValuePage()) {
          return "its value uses row " + RowText(row) + ", which is not on a long-value page";
        }
        if (referenced_.count(row.raw()) != 0) return "its value uses row " + RowText(row) + ", which another value uses";
        auto it = longValueOwner_.find(row.page);
        if (it != longValueOwner_.end() && it->second != owner) {
          return "its value uses page " + std::to_string(row.page) + ", which holds another column's values";
        }
      }
      if (ref.kind == LongValueKind::Chain && !rows.empty()) {
        DataPage last(work_.Read(rows.back().page));
        if (U32(last.row(rows.back().row), 0, where) != 0) {
          return "its value's chain runs on past its last row " + RowText(rows.back());
        }
      }
      for (RowPointer row : rows) {
        referenced_.insert(row.raw());
        longValueOwner_.emplace(row.page, owner);
        kept.longValuePages.emplace_back(column, row.page);
      }
      return {};
    } catch (const JetError& e) {
      return std::string("its value cannot be read: ") + e.what();
    }
  }

  // The row stays with the column null: its null-mask bit is cleared.
  void NullValue(TableWork& table, const KeptRow& kept, std::size_t column, const std::string& reason) {
    const Column& col = table.def.columns[column];
    const RowSlot slot = DataPage(work_.Read(kept.data.page)).slot(kept.data.row);
    Page& page = work_.Edit(kept.data.page);
    const std::size_t columns = page.bytes[slot.start] | (page.bytes[slot.start + 1] << 8);
    const std::size_t maskStart = slot.end - (columns + 7) / 8;
    page.bytes[maskStart + col.number / 8] &= static_cast<std::uint8_t>(~(1u << (col.number % 8)));
    RepairChange change;
    change.kind = RepairChange::Kind::NulledValue;
    change.table = table.entry.name;
    change.object = col.name;
    change.page = kept.at.page;
    change.row = kept.at.row;
    change.reason = reason;
    work_.report.changes.push_back(std::move(change));
  }

  // Flags the row deleted and lists it with the values that still read.
  void Drop(TableWork& table, RowPointer at, const std::string& reason, const std::vector<RawField>* fields) {
    RepairChange change;
    change.kind = RepairChange::Kind::DroppedRow;
    change.table = table.entry.name;
    change.page = at.page;
    change.row = at.row;
    change.reason = reason;
    if (fields != nullptr) change.values = ReadableValues(table.def, *fields);
    if (table.def.page == kCatalogPage) RememberDroppedObject(table.def, at);
    FlagDeleted(at);
    table.lostRows = true;
    table.listed.insert(at.raw());
    work_.report.changes.push_back(std::move(change));
  }

  // Rows the damage took with their pages still show in the entries of the
  // table's intact indexes, and in the count its definition keeps: each is
  // listed as lost, with the values its keys hold (as are rows dropped
  // without readable values).
  void ListRowsOnlyIndexesKnow(TableWork& table) {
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
      change.reason = WhyGone(table, at) + "; index \"" + IndexName(table.def, keys.front().first) + "\" lists it";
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
  std::string WhyGone(const TableWork& table, RowPointer at) {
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
  std::vector<std::pair<std::string, std::string>> KeyValues(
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

  void FlagDeleted(RowPointer at) {
    Page& page = work_.Edit(at.page);
    const std::size_t offset = kDataPageRowTableOffset + 2 * std::size_t{at.row};
    PutU16(page.bytes, offset,
           static_cast<std::uint16_t>((page.bytes[offset] | (page.bytes[offset + 1] << 8)) | kRowDeletedFlag));
  }

  // A catalog row that does not decode may still hold its object's id and
  // type in its fixed columns: for a table, its rows can then be listed as
  // lost with it instead of vanishing unnoticed.
  void RememberDroppedObject(const TableDef& catalog, RowPointer at) {
    try {
      DataPage page(work_.Read(at.page));
      if (page.slot(at.row).overflow()) return;
      const Bytes row = page.row(at.row);
      auto fixed = [&](const char* name, std::size_t width) -> std::optional<std::uint32_t> {
        for (const Column& c : catalog.columns) {
          if (c.name != name || !c.fixed()) continue;
          const std::size_t offset = 2 + std::size_t{c.fixedOffset};
          if (offset + width > row.size()) return std::nullopt;
          return width == 4 ? U32(row, offset, "catalog row") : U16(row, offset, "catalog row");
        }
        return std::nullopt;
      };
      const auto id = fixed("Id", 4);
      const auto type = fixed("Type", 2);
      if (id && type && (*type & 0x7FFF) == static_cast<std::uint32_t>(kObjectTable)) {
        droppedTables_.push_back(static_cast<std::int32_t>(*id));
      }
    } catch (const JetError&) {
    }
  }

  // Catalog rows the damage took that the catalog's intact indexes still
  // name: a positive id below 2^24 is the page of a table's definition, so
  // such a row described a table, which must not vanish unnamed.
  void RememberTablesOnlyIndexesKnow(const TableWork& catalog) {
    const IndexedRows known = RowsIntactIndexesKnow(work_, catalog);
    std::set<std::uint32_t> kept;
    for (const KeptRow& row : catalog.rows) kept.insert(row.at.raw());
    for (const auto& [raw, keys] : known.rows) {
      if (kept.count(raw) != 0) continue;
      for (const auto& [column, value] : KeyValues(catalog.def, keys)) {
        if (column != "Id") continue;
        char* end = nullptr;
        const long long id = std::strtoll(value.c_str(), &end, 10);
        if (*end == '\0' && IsTableDefinitionId(id) && id > static_cast<long long>(kCatalogPage)) {
          droppedTables_.push_back(static_cast<std::int32_t>(id));
        }
      }
    }
  }

  // Tables whose catalog rows were dropped but whose definitions are there
  // (or lie past the end of a cut file): they are left out, named by the
  // page of their definition, with their rows listed, as a table whose
  // definition cannot be read is.
  void LoseDroppedTables() {
    std::set<std::int32_t> done;
    for (const std::int32_t id : droppedTables_) {
      const std::uint32_t page = static_cast<std::uint32_t>(id);
      if (id <= static_cast<std::int32_t>(kCatalogPage) || catalogIds_.count(id) != 0 || lostIds_.count(id) != 0 ||
          !done.insert(id).second) {
        continue;
      }
      const bool pastEnd = page >= work_.pageCount();
      if (!pastEnd && work_.Read(page)->bytes[0] != kPageTableDef) continue;
      CatalogEntry entry;
      entry.id = id;
      entry.type = kObjectTable;
      entry.name = "table on page " + std::to_string(page);
      LoseTable(entry, pastEnd ? "its catalog row and its definition are past the end of the file"
                               : "its catalog row cannot be read");
    }
  }

  std::vector<std::pair<std::string, std::string>> ReadableValues(const TableDef& def,
                                                                 const std::vector<RawField>& fields) {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t c = 0; c < def.columns.size() && c < fields.size(); ++c) {
      try {
        values.emplace_back(def.columns[c].name,
                            FormatValue(def.columns[c], DecodeField(work_.source(), def.columns[c], fields[c], "row")));
      } catch (const JetError&) {
      }
    }
    return values;
  }

  // A unique index that the kept rows would break keeps the first row of
  // each key; rows with a null in the index may repeat it.
  void DropUniqueRepeats(TableWork& table) {
    const TableDef& def = table.def;
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
      const RealIndex& index = def.realIndexes[i];
      if ((index.flags & kIndexUniqueFlag) == 0) continue;
      std::map<std::vector<std::uint8_t>, std::size_t> firstOf;
      std::vector<std::size_t> repeats;
      std::string reason;
      for (std::size_t r = 0; r < table.rows.size(); ++r) {
        if (IndexedNulls(work_, def, index, table.rows[r], true)) continue;
        std::optional<std::vector<std::uint8_t>> key = KeyOfRow(work_, def, index, table.rows[r], reason);
        if (!key) break;  // not encodable: the index is kept as it is or refused when rebuilt
        auto [it, fresh] = firstOf.emplace(std::move(*key), r);
        if (!fresh) repeats.push_back(r);
      }
      if (repeats.empty()) continue;
      for (auto it = repeats.rbegin(); it != repeats.rend(); ++it) {
        KeptRow& row = table.rows[*it];
        std::vector<RawField> fields;
        Bytes data = DataPage(work_.Read(row.data.page)).row(row.data.row);
        SplitRowFields(def, data, fields);
        Drop(table, row.at, "it repeats a key of unique index \"" + IndexName(def, i) + "\"", &fields);
        table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(*it));
      }
      // Listed in storage order like the other dropped rows.
      std::reverse(work_.report.changes.end() - static_cast<std::ptrdiff_t>(repeats.size()), work_.report.changes.end());
    }
  }

  // The table's page map lists the pages that hold its rows, its free-space
  // map those of them the source called free, and each memo or OLE column's
  // maps the long-value pages its kept values use.
  void RewriteTableMaps(TableWork& table) {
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
      std::size_t c = 0;
      while (c < def.columns.size() && def.columns[c].number != map.column) ++c;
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
  void RewriteGlobalMap() {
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
  std::vector<std::uint32_t> Within(RowPointer map, const std::vector<std::uint32_t>& pages) {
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

  // A table's definition counts its rows, system tables' too (Access's
  // compaction writes the true count); the definition is laid out again
  // where that or a root page changed. A count that disagrees with the rows
  // the pages hold was stale in the source, and is listed as corrected.
  void RewriteDefinition(TableWork& table) {
    if (table.def.rowCount != table.rowsFound) {
      RepairChange change;
      change.kind = RepairChange::Kind::CorrectedCount;
      change.table = table.entry.name;
      change.recorded = table.def.rowCount;
      change.found = table.rowsFound;
      work_.report.changes.push_back(std::move(change));
    }
    if (table.def.rowCount != table.rows.size()) {
      table.def.rowCount = static_cast<std::uint32_t>(table.rows.size());
      table.definitionChanged = true;
    }
    if (!table.definitionChanged) return;
    const auto laid = LayTableDefPages(SerializeTableDef(table.def), table.def.pages);
    for (std::size_t i = 0; i < laid.size(); ++i) work_.Edit(table.def.pages[i]).bytes = laid[i];
  }

  // Pages at the end of the file that no structure of the copy keeps: the
  // compaction leaves them out anyway, and kept they would be an end that
  // no structure uses and that the copy's global map (which calls no page
  // free) does not call free, zeros among them (Access grows a file in
  // steps, frees pages at its end and leaves freed index pages their type).
  // Definitions and map pages stay: a structure the salvage keeps may still
  // reach them.
  void DropForeignTail() {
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

  // The copy: the source's pages as stored, the mended ones encoded again.
  void WriteOut(File& out) {
    PageFile& file = work_.source();
    std::vector<std::uint8_t> batch;
    constexpr std::uint32_t kBatchPages = 64;
    std::array<std::uint8_t, kPageSize> bytes{};
    for (std::uint32_t first = 0; first < work_.pageCount(); first += kBatchPages) {
      batch.clear();
      const std::uint32_t last = std::min(work_.pageCount(), first + kBatchPages);
      for (std::uint32_t p = first; p < last; ++p) {
        auto mended = work_.mended().find(p);
        if (mended == work_.mended().end()) {
          file.ReadRaw(p, bytes);
        } else {
          bytes = mended->second->bytes;
          file.TogglePageEncoding(p, bytes);
        }
        batch.insert(batch.end(), bytes.begin(), bytes.end());
      }
      out.WriteAt(std::uint64_t{first} * kPageSize, batch);
    }
    out.Sync();
  }

  Work work_;
  std::vector<TableWork> tables_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> pagesOf_;  // owner -> its data pages, ascending
  std::optional<UsageMap> globalMap_;  // the source's, where it reads: the pages it calls free
  std::set<std::int32_t> lostIds_;
  std::set<std::int32_t> catalogIds_;  // of every object the salvaged catalog keeps
  std::vector<std::int32_t> droppedTables_;  // ids of tables whose catalog rows were dropped
  std::set<std::uint32_t> claimedPages_;  // pages that are some structure's: not for a rebuilt root
  std::unordered_set<std::uint32_t> referenced_;  // rows holding another row's data, each used once
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> longValueOwner_;  // page -> (table, column)
};

}  // namespace
}  // namespace salvage

RepairReport SalvageDatabase(PageFile& source, File& work) {
  return salvage::Salvager(source).Run(work);
}

}  // namespace jet

namespace jet {

SalvagedCopy::~SalvagedCopy() {
  if (path_.empty()) return;
  try {
    File::Remove(path_);
  } catch (...) {
  }
}

RepairReport SalvagedCopy::Salvage(std::unique_ptr<Database>& source, const std::string& password,
                                   const CheckReport& damage, const std::string& workPath) {
  RepairReport report;
  {
    std::unique_ptr<File> work = File::CreateNew(workPath, source->file().file().Permissions());
    path_ = workPath;
    report = SalvageDatabase(source->file(), *work);
  }
  for (const Finding& f : damage.findings) report.findings.push_back(f.Text());
  source.reset();
  source = Database::Open(workPath, password);
  const CheckReport left = CheckDatabase(source->file());
  if (!left.clean()) {
    throw JetError(ErrorKind::Corrupt, "the damage could not be salvaged: " + left.findings.front().Text());
  }
  return report;
}

}  // namespace jet
