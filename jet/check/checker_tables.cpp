// The catalog's rows and each table's definition: its header, its maps,
// its row count, then its pages and indexes handed on.
#include "jet/check/checker_work.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/base/jet_error.h"
#include "jet/table/table_def_check.h"

namespace jet::check_work {

// Each structure below catches its own damage; this is the backstop
// that keeps one table's surprise from hiding the other tables.
void Checker::CheckTableGuarded(const CatalogEntry& entry) {
  try {
    CheckTable(entry);
  } catch (const JetError& e) {
    Add("table definition", entry.tablePage(), "table " + Quote(entry.name) + ": " + e.what());
  }
}

// The catalog describes itself: a row for MSysObjects on its fixed page,
// and Access's other system tables beside it. Without them its rows were
// lost or overwritten, and with them the file's list of tables.
void Checker::CheckCatalogRows(const std::vector<CatalogEntry>& entries) {
  bool self = false;
  bool system = false;
  for (const CatalogEntry& entry : entries) {
    if (!entry.holdsDefinition() && IsTableDefinitionId(entry.id)) {
      Add("catalog", kCatalogPage, "object " + Quote(entry.name) + " has the id " + std::to_string(entry.id) +
                                       ", which only a table takes, but type " + std::to_string(entry.type));
    }
    if (!entry.isTable()) continue;
    if (entry.name == kCatalogName && entry.tablePage() == kCatalogPage) self = true;
    if (entry.isSystem()) system = true;
  }
  if (!self) Add("catalog", kCatalogPage, "no live row of MSysObjects describes MSysObjects itself");
  if (!system) Add("catalog", kCatalogPage, "the catalog lists no system tables");
}

void Checker::CheckTable(const CatalogEntry& entry) {
  const std::string label = "table " + Quote(entry.name);
  TableDef def;
  try {
    def = ReadTableDef(file_, entry.tablePage());
  } catch (const JetError& e) {
    Add("table definition", entry.tablePage(), label + ": " + e.what());
    return;
  }
  for (std::uint32_t page : def.pages) Claim(page, "the definition of " + label, "table definition");
  if (!CheckDefinitionHeader(def, label)) return;
  if (def.tableType != kTableTypeUser && def.tableType != kTableTypeSystem) {
    Add("table definition", def.page, label + " has table type " + std::to_string(def.tableType));
  }

  // Access's own tables (MSysAccessObjects, ...) have user definitions but
  // system flags; only the reverse would be wrong.
  if (def.tableType == kTableTypeSystem && !entry.isSystem()) {
    Add("table definition", def.page, label + " has a system table's definition, but no system flag in the catalog");
  }

  std::optional<UsageMap> used = ReadMap(def.usedPages, "the page map of " + label, def.page);
  std::optional<UsageMap> withSpace = ReadMap(def.freePages, "the free-space map of " + label, def.page);
  if (!used) return;
  if (def.page == kCatalogPage && used->pages().empty()) {
    Add("usage map", def.usedPages.page, "the page map of " + label + " lists no pages");
  }
  if (withSpace) {
    for (std::uint32_t page : withSpace->pages()) {
      if (!used->Contains(page)) {
        Add("usage map", def.freePages.page, "the free-space map of " + label + " lists page " +
                                                 std::to_string(page) + ", which the table does not own");
      }
    }
  }

  TableContext table{def, label, RequiredColumns(def), {}, std::vector<std::vector<std::uint32_t>>(def.columns.size()),
                     OwnerId("the rows of " + label), RowFrameShape(def), {}, {}};
  for (const Column& column : def.columns) {
    table.longValueOwners.push_back(OwnerId("the long values of column " + Quote(column.name) + " of " + label));
    const std::size_t width = ValueWidth(column.type);
    table.widths.push_back(width);
    table.rules.push_back(column.type == ColumnType::Boolean ? FieldRule::None
                          : column.isLongValue()             ? FieldRule::LongValue
                          : width > 0                        ? FieldRule::Width
                                                             : FieldRule::None);
  }
  RowSet live(used->TakePages());  // the map is not needed past this point
  WalkDataPages(table, live);
  CheckColumnMaps(table);
  report_.rowCounts[entry.name] = live.size();
  // A count that disagrees with the rows is reported on system tables as
  // on user tables, and a compaction writes the true count (as Access's
  // does). Access leaves some system tables' counts stale (MSysACEs,
  // MSysQueries, even MSysObjects) in files that are sound: there it is a
  // note, a finding only under strict checking.
  if (def.rowCount != live.size()) {
    std::string what = label + " records " + std::to_string(def.rowCount) + " rows, its pages hold " +
                       std::to_string(live.size());
    if (entry.isSystem()) {
      AddOrNote("table definition", def.page, std::move(what));
    } else {
      Add("table definition", def.page, std::move(what));
    }
  }
  // Each index's walk keeps a set of the rows it met beside this one: both
  // as narrow as the pages' rows allow.
  if (!def.realIndexes.empty()) live.Narrow();
  keyShape_ = &table.shape;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) CheckIndex(def, label, i, live);
  keyShape_ = nullptr;
}

// The definition's header and bytes (see table_def_check.h). Count
// problems stop the table's check: its rows cannot be read by it. Columns
// unlike any Access writes may be types of its we do not know: strict only.
bool Checker::CheckDefinitionHeader(const TableDef& def, const std::string& label) {
  for (const std::string& what : TableDefByteProblems(def)) Add("table definition", def.page, label + " " + what);
  if (options_.strict) {
    for (const std::string& what : TableDefColumnProblems(def)) {
      Add("table definition", def.page, label + " " + what);
    }
  }
  const std::vector<std::string> problems = TableDefCountProblems(def);
  for (const std::string& what : problems) Add("table definition", def.page, label + " " + what);
  return problems.empty();
}

}  // namespace jet::check_work
