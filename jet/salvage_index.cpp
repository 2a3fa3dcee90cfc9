// The indexes of a salvaged table: checked against the rows kept and, where
// they do not match them, built again from those rows.
#include <algorithm>

#include "jet/data_page.h"
#include "jet/index_key.h"
#include "jet/index_tree_builder.h"
#include "jet/index_tree.h"
#include "jet/page_writer.h"
#include "jet/row_frame.h"
#include "jet/salvage_work.h"

namespace jet::salvage {

// Several logical indexes can share one real index: the first one's name serves unless a primary
// one is among them, whose name wins. A real index that no logical one names comes out by its
// position, such as "index 2".
std::string IndexName(const TableDef& def, std::size_t realIndex) {
  std::string name;
  for (const LogicalIndex& logical : def.logicalIndexes) {
    if (logical.realIndex != realIndex) continue;
    if (name.empty() || logical.type == kIndexTypePrimary) name = logical.name;
  }
  return name.empty() ? "index " + std::to_string(realIndex) : name;
}

namespace {

// Reads through row.data, not row.at: for an overflow row the bytes lie in another slot than the
// one index entries point at.
std::vector<RawField> FieldsOf(Work& work, const TableDef& def, const KeptRow& row) {
  std::vector<RawField> fields;
  // Kept rows were split once already; their frames are sound.
  Bytes data = DataPage(work.Read(row.data.page)).row(row.data.row);
  SplitRowFields(def, data, fields);
  return fields;
}

// An index names its columns by number, while fields and def.columns go by position. A number the
// table lacks gives def.columns.size(), which callers must test before indexing with it.
std::size_t PositionOf(const TableDef& def, std::uint16_t number) {
  std::size_t c = 0;
  while (c < def.columns.size() && def.columns[c].number != number) ++c;
  return c;
}

}  // namespace

// The fields are appended to one key in the order of the index's columns. A JetError on the way
// gives up the whole key; reason is written only then, so while it is empty the caller knows that
// no row has failed yet.
std::optional<std::vector<std::uint8_t>> KeyOfRow(Work& work, const TableDef& def, const RealIndex& index,
                                                  const KeptRow& row, std::string& reason) {
  const std::vector<RawField> fields = FieldsOf(work, def, row);
  std::vector<std::uint8_t> key;
  std::u16string text;
  try {
    for (const IndexColumn& ic : index.columns) {
      const std::size_t c = PositionOf(def, ic.column);
      if (c == def.columns.size()) throw JetError(ErrorKind::Corrupt, "the index names a column the table lacks");
      const Column& column = def.columns[c];
      AppendIndexKeyField(key, work.source(), column, ic.ascending, fields[c], TextSortOrderOf(def, column), text,
                          "row " + std::to_string(row.at.page));
    }
  } catch (const JetError& e) {
    reason = e.what();
    return std::nullopt;
  }
  return key;
}

bool IndexedNulls(Work& work, const TableDef& def, const RealIndex& index, const KeptRow& row, bool any) {
  const std::vector<RawField> fields = FieldsOf(work, def, row);
  std::size_t nulls = 0;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = PositionOf(def, ic.column);
    // A Boolean field that is not present is not counted as null, and neither is a column the
    // table lacks.
    if (c < def.columns.size() && !fields[c].present && def.columns[c].type != ColumnType::Boolean) ++nulls;
  }
  // With one null among two columns this is true when any is set and false otherwise.
  return any ? nulls > 0 : nulls == index.columns.size();
}

namespace {

// What a walk of the stored tree found.
struct StoredTree : IndexTreeVisitor {
  std::uint32_t tablePage = 0;
  std::vector<IndexEntry> entries;
  std::vector<std::uint32_t> pages;
  std::string problem;  // the first, "" when none
  // Bytes 8 to 11 and byte 26 of the first leaf and the first node page met, carried over to a
  // rebuilt tree; these defaults stand where the walk met no such page.
  std::uint32_t leaf8 = 0, node8 = 0;
  std::uint8_t leaf26 = 0, node26 = 1;
  bool leafSeen = false, nodeSeen = false;
  // The page last read, set by the read callback in WalkStoredTree; OnPage takes it for the page
  // it is told about.
  std::vector<std::uint8_t> raw;

  void OnPage(const IndexPage& page, int) override {
    pages.push_back(page.pageNumber);
    if (page.tableDefPage != tablePage && problem.empty()) {
      problem = "page " + std::to_string(page.pageNumber) + " names another table";
    }
    bool& seen = page.leaf ? leafSeen : nodeSeen;
    if (seen || raw.size() < 27) return;
    seen = true;
    (page.leaf ? leaf8 : node8) = U32(Bytes(raw.data(), raw.size()), 8, "index page");
    (page.leaf ? leaf26 : node26) = raw[26];
  }
  void OnEntry(const IndexEntry& entry) override { entries.push_back(entry); }
  void OnProblem(std::uint32_t page, const std::string& what) override {
    if (problem.empty()) problem = "page " + std::to_string(page) + ": " + what;
  }
};

// Compares position by position, so both lists must be in index order; a stored tree with the
// right entries in the wrong order counts as different.
bool SameEntries(const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].dataPage != b[i].dataPage || a[i].dataRow != b[i].dataRow) return false;
  }
  return true;
}

// Faults end up in the result's problem, and a JetError from the walk is not passed on, so callers
// must test that problem is empty before they rely on the entries.
StoredTree WalkStoredTree(Work& work, const TableDef& def, const RealIndex& index) {
  StoredTree stored;
  stored.tablePage = def.page;
  if (index.firstPage == 0) {
    stored.problem = "it has no root page";
    return stored;
  }
  try {
    IndexTree(
        [&work, &stored](std::uint32_t page, std::vector<std::uint8_t>& out) {
          PageRef p = work.Read(page);
          out.assign(p->bytes.begin(), p->bytes.end());
          stored.raw = out;
        },
        index.firstPage, work.pageCount())
        .Walk(stored);
  } catch (const JetError& e) {
    stored.problem = e.what();
    // A walk cut short has only part of the entries; the pages seen so far stay listed.
    stored.entries.clear();
  }
  return stored;
}

// Whether the page may hold a rebuilt root: it is in the file and no other
// structure's (an index page, or a page damage left without a kind).
bool RootPageFree(Work& work, std::uint32_t page, const std::set<std::uint32_t>& claimed) {
  // Page 0 fails the first test, which lets BuildTree use 0 to mean that the old root cannot be
  // taken.
  if (page <= kCatalogPage || page >= work.pageCount() || claimed.count(page) != 0) return false;
  const std::uint8_t type = work.Read(page)->bytes[0];
  return type != kPageData && type != kPageTableDef && type != kPageUsageMap;
}

// Lays entries (in index order) out as a tree, leaves first, its root on
// the index's own root page where that is free; returns the pages it took,
// the root last.
std::vector<std::uint32_t> BuildTree(Work& work, const TableDef& def, RealIndex& index, const StoredTree& stored,
                                     std::vector<IndexEntry> entries, std::set<std::uint32_t>& claimed) {
  const std::uint32_t root = RootPageFree(work, index.firstPage, claimed) ? index.firstPage : 0;
  const IndexPageExtras extras{stored.leaf8, stored.node8, stored.leaf26, stored.node26};
  // Only the top page may go on the old root; the others are appended, so the old tree's other
  // pages are not overwritten.
  const std::vector<std::uint32_t> taken = BuildIndexTree(
      std::move(entries), def.page, extras, [&](bool top) { return top && root != 0 ? root : work.Append(); },
      [&](std::uint32_t page, std::span<const std::uint8_t, kPageSize> bytes) {
        Page& edited = work.Edit(page);
        std::copy(bytes.begin(), bytes.end(), edited.bytes.begin());
      });
  // Claimed at once, so that an index rebuilt later does not put its root on one of these pages.
  claimed.insert(taken.begin(), taken.end());
  index.firstPage = taken.back();
  return taken;
}

// Points the index at its map where the map had to move.
void MoveMap(TableWork& table, RealIndex& index, RowPointer map) {
  if (map.raw() == index.usedPagesRaw) return;
  index.usedPagesRaw = map.raw();
  table.definitionChanged = true;
}

}  // namespace

IndexedRows RowsIntactIndexesKnow(Work& work, const TableWork& table) {
  const TableDef& def = table.def;
  std::map<std::uint32_t, const KeptRow*> kept;
  for (const KeptRow& row : table.rows) kept.emplace(row.at.raw(), &row);
  IndexedRows known;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    const RealIndex& index = def.realIndexes[i];
    const StoredTree stored = WalkStoredTree(work, def, index);
    if (!stored.problem.empty()) continue;
    bool intact = true;
    std::string unencodable;
    for (const IndexEntry& entry : stored.entries) {
      auto row = kept.find(RowPointer{entry.dataPage, entry.dataRow}.raw());
      // Entries for rows that are not kept pass unchecked and are still reported below. After the
      // first key that cannot be encoded the comparing stops, and the index counts as intact
      // unless an earlier entry differed.
      if (row == kept.end() || !unencodable.empty()) continue;
      const std::optional<std::vector<std::uint8_t>> key = KeyOfRow(work, def, index, *row->second, unencodable);
      if (key && *key != entry.key) {
        intact = false;
        break;
      }
    }
    if (!intact) continue;
    ++known.intactIndexes;
    for (const IndexEntry& entry : stored.entries) {
      known.rows[RowPointer{entry.dataPage, entry.dataRow}.raw()].emplace_back(i, entry.key);
    }
  }
  return known;
}

void SalvageIndexes(Work& work, TableWork& table, std::set<std::uint32_t>& claimedPages) {
  TableDef& def = table.def;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    RealIndex& index = def.realIndexes[i];
    const bool ignoreNulls = (index.flags & kIndexIgnoreNullsFlag) != 0;
    // The entries the kept rows give, in index order.
    std::optional<std::vector<IndexEntry>> expected(std::in_place);
    std::string unencodable;
    std::set<std::uint32_t> nullRows;  // rows an index that ignores nulls may leave out
    for (const KeptRow& row : table.rows) {
      // With any false, only a row whose indexed columns are all null is left out; one that is
      // partly null still needs its entry.
      if (ignoreNulls && IndexedNulls(work, def, index, row, false)) {
        nullRows.insert(row.at.raw());
        continue;
      }
      std::optional<std::vector<std::uint8_t>> key = KeyOfRow(work, def, index, row, unencodable);
      if (!key) {
        // One key that cannot be encoded gives up the whole list: the stored tree may still be
        // kept, but not rebuilt.
        expected.reset();
        break;
      }
      expected->push_back({std::move(*key), row.at.page, row.at.row, 0});
    }
    // The order is needed twice: SameEntries compares by position, and BuildTree takes its entries
    // in index order.
    if (expected) std::sort(expected->begin(), expected->end(), [](const IndexEntry& a, const IndexEntry& b) {
      return CompareIndexEntries(a, b) < 0;
    });

    StoredTree stored = WalkStoredTree(work, def, index);
    std::vector<IndexEntry> storedEntries;
    for (const IndexEntry& e : stored.entries) {
      // Entries for null rows are set aside, so a tree matches whether it lists those rows or
      // leaves them out.
      if (nullRows.count(RowPointer{e.dataPage, e.dataRow}.raw()) == 0) storedEntries.push_back(e);
    }
    // The first reason found is the one reported, and an empty one means the stored tree is kept.
    std::string reason = stored.problem;
    if (reason.empty() && table.lostRows) reason = "its table lost rows";
    if (reason.empty() && expected && !SameEntries(storedEntries, *expected)) {
      reason = "its entries do not match the rows";
    }
    if (reason.empty() && !expected && storedEntries.size() != table.rows.size() - nullRows.size()) {
      reason = "its entries do not match the rows";
    }
    if (reason.empty()) {
      std::sort(stored.pages.begin(), stored.pages.end());
      claimedPages.insert(stored.pages.begin(), stored.pages.end());
      MoveMap(table, index, WriteMap(work, RowPointer::FromRaw(index.usedPagesRaw), stored.pages));
      continue;
    }
    if (!expected) {
      throw JetError(ErrorKind::NotImplemented, "table \"" + table.entry.name + "\": index \"" + IndexName(def, i) +
                                                    "\" must be rebuilt (" + reason + ") but cannot be: " + unencodable);
    }
    // BuildTree overwrites firstPage, so the old root must be noted first to see whether the root
    // moved.
    const std::uint32_t oldRoot = index.firstPage;
    std::vector<std::uint32_t> pages = BuildTree(work, def, index, stored, std::move(*expected), claimedPages);
    if (index.firstPage != oldRoot) table.definitionChanged = true;
    // BuildTree has already read the root from the end of the list, so the pages can now be put in
    // the ascending order the map wants.
    std::sort(pages.begin(), pages.end());
    MoveMap(table, index, WriteMap(work, RowPointer::FromRaw(index.usedPagesRaw), pages));
    RepairChange change;
    change.kind = RepairChange::Kind::RebuiltIndex;
    change.table = table.entry.name;
    change.object = IndexName(def, i);
    change.reason = reason;
    work.report.changes.push_back(std::move(change));
  }
}

}  // namespace jet::salvage
