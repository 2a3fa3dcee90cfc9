// Writing table definitions: from the model, in the new numbering.
#include <algorithm>

#include "jet/compact/compact_write.h"
#include "jet/table/table_def_check.h"

namespace jet {

// Renumbers a copy of the definition, leaving the plan's own in source numbering, and lays out all
// its pages at once. They wait in built_ under their source page numbers until Write asks for
// each.
void TableDefWriter::Build(const TablePlan& table) {
  const char* what = "table definition";
  TableDef def = table.def;
  def.usedPages = RowPointer::FromRaw(plan_.NewMapPointer(def.usedPages.raw(), what));
  def.freePages = RowPointer::FromRaw(plan_.NewMapPointer(def.freePages.raw(), what));
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    RealIndex& ri = def.realIndexes[i];
    ri.usedPagesRaw = plan_.NewMapPointer(ri.usedPagesRaw, what);
    // rootSlot is already a page number of the copy and is taken as it is; rootHome and firstPage
    // are source pages and go through NewPage. With rootSlot 0, rootHome 40 and firstPage 12, the
    // result is the new number of page 40. A root of 0 stays 0.
    const std::uint32_t root = table.rootHome[i] != 0 ? table.rootHome[i] : ri.firstPage;
    ri.firstPage = table.rootSlot[i] != 0 ? table.rootSlot[i] : root == 0 ? 0 : plan_.NewPage(root, what);
  }
  for (LogicalIndex& li : def.logicalIndexes) li.relatedTablePage = plan_.NewId(li.relatedTablePage);
  // A fixed column of another length than its type's width is damage the
  // check passes (values are read by the type); the copy holds Access's.
  for (Column& column : def.columns) column.length = AccessColumnLength(column);
  for (ColumnUsageMap& m : def.columnMaps) {
    m.ownedPages = RowPointer::FromRaw(plan_.NewMapPointer(m.ownedPages.raw(), what));
    m.freePages = RowPointer::FromRaw(plan_.NewMapPointer(m.freePages.raw(), what));
  }
  std::vector<std::uint32_t> pages;
  // The order of def.pages is kept, so that laid[i] below belongs to source page def.pages[i].
  for (std::uint32_t p : def.pages) pages.push_back(plan_.NewPage(p, what));
  auto laid = LayTableDefPages(SerializeTableDef(def), pages);
  for (std::size_t i = 0; i < laid.size(); ++i) built_[def.pages[i]] = laid[i];
}

// The first page asked for of a definition builds the whole of it; the others are then found in
// built_, in whatever order they come. Each is released once copied.
void TableDefWriter::Write(std::uint32_t old, PageSpan bytes) {
  if (built_.count(old) == 0) {
    for (const auto& [first, table] : plan_.tables) {
      if (std::find(table.def.pages.begin(), table.def.pages.end(), old) != table.def.pages.end()) Build(table);
    }
  }
  const auto it = built_.find(old);
  // A page that belongs to no planned table's definition keeps the bytes it came with.
  if (it == built_.end()) return;
  std::copy(it->second.begin(), it->second.end(), bytes.begin());
  built_.erase(it);
}

}  // namespace jet
