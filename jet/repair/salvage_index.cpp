// The indexes of a salvaged table: checked against the rows kept and, where
// they do not match them, built again from those rows.
#include <algorithm>
#include <cstdio>
#include <map>

#include "common/utf.h"
#include "jet/page/data_page.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/index_tree_builder.h"
#include "jet/index/index_tree.h"
#include "jet/table/row_frame.h"
#include "jet/table/table_indexes.h"
#include "jet/repair/salvage_work.h"

namespace jet::salvage {

namespace {

std::vector<RawField> FieldsOf(Work& work, const TableDef& def, const KeptRow& row) {
  std::vector<RawField> fields;
  // Kept rows were split once already; their frames are sound.
  Bytes data = DataPage(work.Read(row.data.page)).row(row.data.row);
  SplitRowFields(def, data, fields);
  return fields;
}

// Characters as text and code points: "邝 (U+909D), 鋆 (U+92C6)".
std::string CharsText(const std::u16string& chars) {
  std::string text;
  for (char16_t c : chars) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    text += (text.empty() ? "" : ", ") + common::Utf16ToUtf8(std::u16string(1, c)) + " (" + code + ")";
  }
  return text;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> KeyOfRow(Work& work, const TableDef& def, const RealIndex& index,
                                                  const KeptRow& row, std::string& reason) {
  const std::vector<RawField> fields = FieldsOf(work, def, row);
  KeyPattern pattern;
  std::u16string text;
  try {
    for (const IndexColumn& ic : index.columns) {
      const std::size_t c = def.PositionOf(ic.column);
      if (c == def.columns.size()) throw JetError(ErrorKind::Corrupt, "the index names a column the table lacks");
      const Column& column = def.columns[c];
      const TextSortOrder order = TextSortOrderOf(def, column);
      if (column.type == ColumnType::Text && HasLearnedWeights(order)) {
        const Value value = DecodeField(work.source(), column, fields[c], "row " + std::to_string(row.at.page));
        AppendKeyPatternColumn(pattern, column, ic.ascending, value, order);
      } else {
        AppendIndexKeyField(pattern.bytes, work.source(), column, ic.ascending, fields[c], order, text,
                            "row " + std::to_string(row.at.page));
      }
    }
  } catch (const JetError& e) {
    reason = e.what();
    return std::nullopt;
  }
  if (pattern.holes.empty()) return std::move(pattern.bytes);
  // Weights only the file's own keys or the engine's table vouch for: an
  // unknown one is never guessed.
  std::u16string unknown;
  std::optional<std::vector<std::uint8_t>> key = FillKeyPattern(pattern, work.Weights(), unknown);
  if (!key) {
    reason = "no weight in sort order 2052 is known for " + CharsText(unknown);
  }
  return key;
}

bool IndexedNulls(Work& work, const TableDef& def, const RealIndex& index, const KeptRow& row, bool any) {
  const std::size_t nulls = IndexedNullCount(def, index, FieldsOf(work, def, row));
  return any ? nulls > 0 : nulls == index.columns.size();
}

namespace {

// What a walk of the stored tree found.
struct StoredTree : IndexTreeVisitor {
  std::uint32_t tablePage = 0;
  std::vector<IndexEntry> entries;
  std::vector<std::uint32_t> pages;
  std::string problem;  // the first, "" when none
  std::uint32_t leaf8 = 0, node8 = 0;
  std::uint8_t leaf26 = 0, node26 = 1;
  bool leafSeen = false, nodeSeen = false;
  std::vector<std::uint8_t> raw;

  void OnPage(const IndexPage& page, int) override {
    pages.push_back(page.pageNumber);
    if (page.tableDefPage != tablePage && problem.empty()) {
      problem = "page " + std::to_string(page.pageNumber) + " names another table";
    }
    bool& seen = page.leaf ? leafSeen : nodeSeen;
    if (seen || raw.size() <= kIndexUnknown26Offset) return;
    seen = true;
    (page.leaf ? leaf8 : node8) = U32(Bytes(raw.data(), raw.size()), kIndexUnknown8Offset, "index page");
    (page.leaf ? leaf26 : node26) = raw[kIndexUnknown26Offset];
  }
  void OnEntry(const IndexEntry& entry) override { entries.push_back(entry); }
  void OnProblem(std::uint32_t page, const std::string& what) override {
    if (problem.empty()) problem = "page " + std::to_string(page) + ": " + what;
  }
};

bool SameEntries(const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].dataPage != b[i].dataPage || a[i].dataRow != b[i].dataRow) return false;
  }
  return true;
}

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
    stored.entries.clear();
  }
  return stored;
}

// Whether the page may hold a rebuilt root: it is in the file and no other
// structure's (an index page, or a page damage left without a kind).
bool RootPageFree(Work& work, std::uint32_t page, const std::set<std::uint32_t>& claimed) {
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
  const std::vector<std::uint32_t> taken = BuildIndexTree(
      std::move(entries), def.page, extras, [&](bool top) { return top && root != 0 ? root : work.Append(); },
      [&](std::uint32_t page, std::span<const std::uint8_t, kPageSize> bytes) {
        Page& edited = work.Edit(page);
        std::copy(bytes.begin(), bytes.end(), edited.bytes.begin());
      });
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

namespace {

// The stored entries of an intact tree that a kept row still owns: those of
// lost rows and strays go, a row's first entry stays. Keyed by row.
std::map<std::uint32_t, const IndexEntry*> StoredEntryOfRow(const std::vector<IndexEntry>& stored,
                                                             const std::set<std::uint32_t>& keptRows) {
  std::map<std::uint32_t, const IndexEntry*> of;
  for (const IndexEntry& e : stored) {
    const std::uint32_t row = RowPointer{e.dataPage, e.dataRow}.raw();
    if (keptRows.count(row) != 0) of.emplace(row, &e);
  }
  return of;
}

}  // namespace

void SalvageIndexes(Work& work, TableWork& table, std::set<std::uint32_t>& claimedPages) {
  TableDef& def = table.def;
  std::set<std::uint32_t> keptRows;
  for (const KeptRow& row : table.rows) keptRows.insert(row.at.raw());
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    RealIndex& index = def.realIndexes[i];
    const bool ignoreNulls = (index.flags & kIndexIgnoreNullsFlag) != 0;

    StoredTree stored = WalkStoredTree(work, def, index);
    std::set<std::uint32_t> nullRows;  // rows an index that ignores nulls may leave out
    std::vector<IndexEntry> storedEntries;
    for (const KeptRow& row : table.rows) {
      if (ignoreNulls && IndexedNulls(work, def, index, row, false)) nullRows.insert(row.at.raw());
    }
    for (const IndexEntry& e : stored.entries) {
      if (nullRows.count(RowPointer{e.dataPage, e.dataRow}.raw()) == 0) storedEntries.push_back(e);
    }
    // An intact tree keeps its entries' stored key bytes (Access's, which a
    // sort order we cannot encode leaves us no other source of); an entry is
    // encoded from its row only where the row's key differs from it or the
    // row has none, and a damaged tree is built again from the rows alone.
    const std::map<std::uint32_t, const IndexEntry*> storedOf =
        stored.problem.empty() ? StoredEntryOfRow(storedEntries, keptRows)
                               : std::map<std::uint32_t, const IndexEntry*>{};
    std::vector<IndexEntry> entries;
    bool mismatch = false;
    for (const KeptRow& row : table.rows) {
      if (nullRows.count(row.at.raw()) != 0) continue;
      const auto kept = storedOf.find(row.at.raw());
      std::string unencodable;
      std::optional<std::vector<std::uint8_t>> key = KeyOfRow(work, def, index, row, unencodable);
      if (key) {
        if (kept == storedOf.end() || kept->second->key != *key) mismatch = true;
        entries.push_back({std::move(*key), row.at.page, row.at.row, 0});
        continue;
      }
      if (kept != storedOf.end()) {
        entries.push_back(*kept->second);
        continue;
      }
      const std::string reason = !stored.problem.empty() ? stored.problem : "the row has no entry";
      throw JetError(ErrorKind::NotImplemented, "table \"" + table.entry.name + "\": index \"" + IndexLabel(def, i) +
                                                    "\" must be rebuilt (" + reason + ") but cannot be: row " +
                                                    RowText(row.at) + ": " + unencodable);
    }
    std::sort(entries.begin(), entries.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });

    std::string reason = stored.problem;
    if (reason.empty() && table.lostRows) reason = "its table lost rows";
    if (reason.empty() && (mismatch || !SameEntries(storedEntries, entries))) {
      reason = "its entries do not match the rows";
    }
    if (reason.empty()) {
      std::sort(stored.pages.begin(), stored.pages.end());
      claimedPages.insert(stored.pages.begin(), stored.pages.end());
      table.indexPages.insert(table.indexPages.end(), stored.pages.begin(), stored.pages.end());
      MoveMap(table, index, WriteMap(work, RowPointer::FromRaw(index.usedPagesRaw), stored.pages));
      continue;
    }
    const std::uint32_t oldRoot = index.firstPage;
    std::vector<std::uint32_t> pages = BuildTree(work, def, index, stored, std::move(entries), claimedPages);
    if (index.firstPage != oldRoot) table.definitionChanged = true;
    std::sort(pages.begin(), pages.end());
    table.indexPages.insert(table.indexPages.end(), pages.begin(), pages.end());
    MoveMap(table, index, WriteMap(work, RowPointer::FromRaw(index.usedPagesRaw), pages));
    RepairChange change;
    change.kind = RepairChange::Kind::RebuiltIndex;
    change.table = table.entry.name;
    change.object = IndexLabel(def, i);
    change.reason = reason;
    work.report.changes.push_back(std::move(change));
  }
}

}  // namespace jet::salvage
