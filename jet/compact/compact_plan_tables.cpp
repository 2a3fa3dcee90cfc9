// Planning a table: its definition, its data pages and whether its live rows
// are repacked, the long values its rows reference, and its object ids.
#include <algorithm>
#include <bit>
#include <string>

#include "jet/table/catalog.h"
#include "jet/compact/compact_plan_steps.h"
#include "jet/page/data_page.h"
#include "jet/compact/compact_index_entries.h"
#include "jet/base/jet_error.h"
#include "jet/table/database.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/table/row.h"
#include "jet/page/row_packing.h"
#include "jet/table/table_def_check.h"

namespace jet {
namespace {

// Every page of a real index's tree, noted as the index's; the bytes Access
// does not document are taken from its first leaf and first node.
class IndexPages : public IndexTreeVisitor {
 public:
  IndexPages(PageFile& file, CompactPlan& plan, IndexPlan& index) : file_(file), plan_(plan), index_(index) {}
  void OnPage(const IndexPage& page, int) override {
    MarkLive(plan_.pages, page.pageNumber);
    plan_.indexOfPage[page.pageNumber] = {index_.table, index_.index};
    index_.sourcePages.push_back(page.pageNumber);
    bool& seen = page.leaf ? leafSeen_ : nodeSeen_;
    if (seen) return;
    seen = true;
    PageRef raw = file_.Read(page.pageNumber);
    (page.leaf ? index_.leaf8 : index_.node8) = U32(raw->view(), kIndexUnknown8Offset, "index page");
    (page.leaf ? index_.leaf26 : index_.node26) = raw->bytes[kIndexUnknown26Offset];
  }

 private:
  PageFile& file_;
  CompactPlan& plan_;
  IndexPlan& index_;
  bool leafSeen_ = false, nodeSeen_ = false;
};

}  // namespace

void PlanTable(PageFile& file, CompactPlan& plan, std::uint32_t tablePage) {
  TablePlan table;
  table.def = ReadTableDef(file, tablePage);
  const TableDef& def = table.def;
  // A copy is held to what Access writes, and a column of a type it does not
  // write holds values whose form neither we nor other readers know: such a
  // table is not carried into a copy.
  for (const Column& column : def.columns) {
    const auto code = static_cast<std::uint8_t>(column.type);
    if (!AccessWritesType(code)) {
      throw JetError(ErrorKind::NotImplemented, "table definition on page " + std::to_string(tablePage) +
                                                    ": column \"" + column.name + "\" has type " +
                                                    std::to_string(code) + ", which Access does not write");
    }
  }
  for (std::uint32_t p : def.pages) MarkLive(plan.pages, p);

  AddMap(file, plan, def.usedPages, false);
  AddMap(file, plan, def.freePages, false);
  table.rootHome.assign(def.realIndexes.size(), 0);
  table.rootSlot.assign(def.realIndexes.size(), 0);
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    const RealIndex& ri = def.realIndexes[i];
    AddMap(file, plan, RowPointer::FromRaw(ri.usedPagesRaw), false);
    if (ri.firstPage == 0) continue;
    IndexPlan index;
    index.table = tablePage;
    index.index = static_cast<std::uint32_t>(i);
    index.sourceRoot = ri.firstPage;
    IndexPages visitor(file, plan, index);
    SourceIndexTree(file, ri.firstPage).Walk(visitor);
    std::sort(index.sourcePages.begin(), index.sourcePages.end());
    plan.indexes.push_back(std::move(index));
  }

  std::vector<std::size_t> longColumns;
  std::map<std::uint16_t, LongColumnPlan> byColumn;
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    if (!def.columns[i].isLongValue()) continue;
    longColumns.push_back(i);
    byColumn[def.columns[i].number] = {tablePage, def.columns[i].number, {}, {}, {}, {}, {}, {}, {}};
  }
  // One pass over the table's pages gathers all its plan needs: its data
  // pages (those of its map it owns), which slots are live rows and how
  // the rows would pack, the overflow targets and the long values its rows
  // reference. Only bitmaps and the packing are kept, never a row's size.
  UsageMap used = UsageMap::Read(file, def.usedPages);
  const std::vector<std::uint32_t>& listed = used.pages();
  table.dataPages.reserve(listed.size());
  // Only index entries point at a table's rows: a table without indexes
  // needs no record of where each live row goes.
  const bool addressed = !def.realIndexes.empty();
  if (addressed) {
    table.firstOrdinal.reserve(listed.size());
    table.liveSlots.reserve(listed.size());
  }
  if (!longColumns.empty()) table.longValueSlots.reserve(listed.size());
  RowPacker packer;
  std::vector<RawField> fields;  // of the row at hand, reused row after row
  std::uint32_t ordinal = 0;
  std::uint32_t lastLongValuePage = 0;
  for (std::uint32_t p : listed) {
    PageRef source = file.Read(p);
    if (source->bytes[0] != kPageData) continue;
    const DataPage page(std::move(source));
    if (page.owner() != def.page) continue;
    MarkLive(plan.pages, p);
    table.dataPages.push_back(p);
    if (addressed) {
      table.firstOrdinal.push_back(ordinal);
      table.liveSlots.AddPage();
    }
    if (!longColumns.empty()) table.longValueSlots.AddPage();
    const std::string where = "row on page " + std::to_string(p);
    for (std::size_t r = 0; r < page.rowCount(); ++r) {
      const RowSlot& s = page.slot(r);
      if (s.deleted()) continue;
      Bytes row = page.row(r);
      PageRef target;
      if (s.overflow()) {
        OverflowData moved = FollowOverflowRowOrThrow(file, def.page, RowPointer{p, static_cast<std::uint8_t>(r)}, row);
        // A row moved more than once passes rows that hold only a pointer
        // on: they are kept too, their pointers renumbered.
        for (RowPointer hop : moved.hops) {
          MarkLive(plan.pages, hop.page);
          plan.overflowTargets.push_back(hop.raw());
        }
        row = moved.bytes;
        target = std::move(moved.holder);
      }
      if (addressed) table.liveSlots.SetOnLast(r);
      packer.Add(row.size());
      ++ordinal;
      if (longColumns.empty()) continue;
      SplitRowInto(def, row, where, fields);
      for (std::size_t c : longColumns) {
        const RawField& f = fields[c];
        if (!f.present || f.data.empty()) continue;
        LongValueRef ref = ParseLongValueRef(f.data, where);
        if (ref.kind == LongValueKind::Inline) continue;
        table.longValueSlots.SetOnLast(r);
        const bool chain = ref.kind == LongValueKind::Chain;
        LongColumnPlan& lc = byColumn[def.columns[c].number];
        ForEachLongValueRow(file, ref, where, [&](RowPointer lv, Bytes) {
          MarkLive(plan.pages, lv.page);
          plan.longValuePages[lv.page] = true;
          if (chain) plan.chainRows.push_back(lv.raw());
          lc.rows.push_back(lv.raw());
          lc.pages.push_back(lv.page);
          // What packing needs of the row, while its page is at hand.
          PageRef holder;
          lc.sizes.push_back(static_cast<std::uint16_t>(ReadRowAt(file, lv, holder, where).size()));
          if (lv.page != lastLongValuePage) {
            lastLongValuePage = lv.page;
            if (!DataPage(holder).isLongValuePage()) plan.longValuesBesideOthers = true;
          }
        });
      }
    }
  }
  table.liveSlots.Finish();
  table.longValueSlots.Finish();
  // The copy's definition counts the rows the copy holds, as Access's own
  // compaction writes it: a count the source left stale is not carried over.
  table.def.rowCount = ordinal;
  table.packedFirstOrdinal = packer.Finish().firsts;
  // The column maps are rewritten for the values' new places.
  std::map<std::uint16_t, std::size_t> planOf;
  for (auto& [number, lc] : byColumn) {
    std::sort(lc.pages.begin(), lc.pages.end());
    lc.pages.erase(std::unique(lc.pages.begin(), lc.pages.end()), lc.pages.end());
    planOf[number] = plan.longColumns.size();
    plan.longColumns.push_back(std::move(lc));
  }
  for (const ColumnUsageMap& m : def.columnMaps) {
    auto it = planOf.find(m.column);
    if (it == planOf.end()) {
      throw JetError(ErrorKind::Corrupt, "table definition on page " + std::to_string(tablePage) +
                                             ": a long-value map names column " + std::to_string(m.column) +
                                             ", which is no memo or OLE column");
    }
    AddMap(file, plan, m.ownedPages, false, it->second, false);
    AddMap(file, plan, m.freePages, false, it->second, true);
  }
  plan.tables.emplace(tablePage, std::move(table));
}

void PlanRepack(CompactPlan& plan, TablePlan& table) {
  const std::size_t packed = table.packedFirstOrdinal.size() - 1;
  bool repack = packed <= table.dataPages.size();  // never more pages than before
  for (std::uint32_t p : table.dataPages) {
    if (plan.mapRowsByPage.count(p) != 0 || plan.longValuePages[p]) repack = false;
  }
  if (!repack) {
    table.packedFirstOrdinal.clear();
    return;
  }
  for (std::size_t j = packed; j < table.dataPages.size(); ++j) plan.pages.live[table.dataPages[j]] = false;
  table.repack = true;
}

std::uint32_t CompactPlan::NewRowOf(const TablePlan& table, std::uint32_t page, std::uint8_t row) const {
  auto it = std::lower_bound(table.dataPages.begin(), table.dataPages.end(), page);
  const std::size_t j = static_cast<std::size_t>(it - table.dataPages.begin());
  if (it == table.dataPages.end() || *it != page || j >= table.firstOrdinal.size() || !table.liveSlots.Test(j, row)) {
    throw JetError(ErrorKind::Corrupt, "index entry points at page " + std::to_string(page) + " row " +
                                           std::to_string(row) + ", which is no live row of its table");
  }
  // The row's place among the table's live rows: those of the pages
  // before, then the live slots before it on its page.
  const std::uint32_t ordinal = table.firstOrdinal[j] + table.liveSlots.CountBelow(j, row);
  auto packed = std::upper_bound(table.packedFirstOrdinal.begin(), table.packedFirstOrdinal.end() - 1, ordinal) - 1;
  const std::size_t k = static_cast<std::size_t>(packed - table.packedFirstOrdinal.begin());
  return RowPointer{pages.newOf[table.dataPages[k]], static_cast<std::uint8_t>(ordinal - *packed)}.raw();
}

// Keys of indexes over an id column: a flag byte and four bytes per long
// column, so the id's place is known while only long columns precede it.
// Known before indexes are laid out, since renumbered ids change key bytes.
void PlanIdKeys(const Catalog& catalog, CompactPlan& plan) {
  for (auto& [page, table] : plan.tables) {
    std::string name;
    for (const CatalogEntry& e : catalog.Tables()) {
      if (e.tablePage() == page) name = e.name;
    }
    std::vector<std::string> wanted;
    if (page == kCatalogPage) wanted = {"Id", "ParentId"};
    if (name == "MSysACEs") wanted = {"ObjectId"};
    const TableDef& def = table.def;
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      const Column& col = def.columns[c];
      if (std::find(wanted.begin(), wanted.end(), col.name) == wanted.end()) continue;
      if (col.type != ColumnType::Long || !col.fixed()) {
        throw JetError(ErrorKind::NotImplemented, "table \"" + name + "\": column " + col.name +
                                                      " is not the long integer it should be");
      }
      table.idColumns.push_back(c);
    }
    if (table.idColumns.empty()) continue;
    table.idKeys.resize(def.realIndexes.size());
    for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
      std::size_t offset = 0;
      bool located = true;
      for (const IndexColumn& ic : def.realIndexes[i].columns) {
        const std::size_t c = def.PositionOf(ic.column);
        if (c == def.columns.size()) {
          throw JetError(ErrorKind::Corrupt, "table \"" + name + "\": an index names a missing column");
        }
        const bool isId = std::find(table.idColumns.begin(), table.idColumns.end(), c) != table.idColumns.end();
        if (isId && !located) {
          throw JetError(ErrorKind::NotImplemented,
                         "table \"" + name + "\": an index keeps an id after a column of varying size");
        }
        if (isId) table.idKeys[i].push_back({offset, ic.ascending});
        if (def.columns[c].type == ColumnType::Long) {
          offset += 5;
        } else {
          located = false;
        }
      }
    }
  }
}

}  // namespace jet
