// The catalog of the copy: MSysObjects' rows, the definitions they point
// at, and the tables left out (with their catalog rows and rights) where a
// definition cannot be trusted.
#include <algorithm>
#include <cstdlib>

#include "jet/index/index_page.h"
#include "jet/repair/salvager.h"
#include "jet/table/table_def_check.h"

namespace jet::salvage {

// MSysObjects from its fixed place, its rows salvaged like any table's
// (from the pages it owns where its map cannot be trusted); the tables its kept rows
// list. It becomes tables_[0]. Throws where it cannot be read at all.
std::vector<CatalogEntry> Salvager::ReadCatalog() {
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
    if (!e.holdsDefinition() && IsTableDefinitionId(e.id)) {
      Drop(tables_[0], row.at, "its Id " + std::to_string(e.id) + " is a table's, but its Type is not", &fields);
      droppedTables_.push_back(e.id);
      repeats.push_back(r);
      continue;
    }
    catalogIds_.insert(e.id);
    if (!e.holdsDefinition()) continue;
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
void Salvager::UnlinkLostTables() {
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

void Salvager::ReadDefinitions(const std::vector<CatalogEntry>& entries) {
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

// The catalog rows of the tables left out go with them.
void Salvager::DropLostCatalogRows() {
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
void Salvager::LoseTable(const CatalogEntry& entry, const std::string& reason) {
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

// A catalog row that describes a table left out goes with it, and so do
// the table's permissions: a later table could take its id.
std::string Salvager::LostTableRow(const TableWork& table, const std::vector<RawField>& fields) {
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

// A catalog row that does not decode may still hold its object's id and
// type in its fixed columns: for a table, its rows can then be listed as
// lost with it instead of vanishing unnoticed.
void Salvager::RememberDroppedObject(const TableDef& catalog, RowPointer at) {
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
    if (id && type) {
      CatalogEntry entry;
      entry.id = static_cast<std::int32_t>(*id);
      entry.type = static_cast<std::int16_t>(*type & 0x7FFF);
      if (entry.holdsDefinition()) droppedTables_.push_back(entry.id);
    }
  } catch (const JetError&) {
  }
}

// Catalog rows the damage took that the catalog's intact indexes still
// name: a positive id below 2^24 is the page of a table's definition, so
// such a row described a table, which must not vanish unnamed.
void Salvager::RememberTablesOnlyIndexesKnow(const TableWork& catalog) {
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
        indexedTables_.insert(static_cast<std::int32_t>(id));
      }
    }
  }
}

// Tables whose catalog rows were dropped but whose definitions are there
// (or lie past the end of a cut file, or were overwritten where an intact
// catalog index names the id): they are left out, named by the page of
// their definition, with their rows listed, as a table whose definition
// cannot be read is.
void Salvager::LoseDroppedTables() {
  std::set<std::int32_t> done;
  for (const std::int32_t id : droppedTables_) {
    const std::uint32_t page = static_cast<std::uint32_t>(id);
    if (id <= static_cast<std::int32_t>(kCatalogPage) || catalogIds_.count(id) != 0 || lostIds_.count(id) != 0 ||
        !done.insert(id).second) {
      continue;
    }
    const bool pastEnd = page >= work_.pageCount();
    const bool definition = pastEnd || work_.Read(page)->bytes[0] == kPageTableDef;
    // An id read from a damaged row alone may be anything; one an intact
    // index keys is the id Access gave a table, whatever its page holds now.
    if (!definition && indexedTables_.count(id) == 0) continue;
    CatalogEntry entry;
    entry.id = id;
    entry.type = kObjectTable;
    entry.name = "table on page " + std::to_string(page);
    LoseTable(entry, pastEnd      ? "its catalog row and its definition are past the end of the file"
                     : definition ? "its catalog row cannot be read"
                                  : "its catalog row cannot be read, and its definition page holds no definition now");
  }
}

// A table's definition counts its rows, system tables' too (Access's
// compaction writes the true count); the definition is laid out again
// where that or a root page changed. A count that disagrees with the rows
// the pages hold was stale in the source, and is listed as corrected.
void Salvager::RewriteDefinition(TableWork& table) {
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

}  // namespace jet::salvage
