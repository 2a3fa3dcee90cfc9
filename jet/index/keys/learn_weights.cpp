/*
 * Learns character weights by lining up index keys with the rows they point at. For each catalog
 * table it picks the indexes over text with learned weights, decodes the rows, and matches each
 * index entry against a pattern built from its row. What the key holds in the pattern's holes
 * reaches the caller's callback as sightings, which LearnWeights gathers into one LearnedWeights.
 */
#include "jet/index/keys/learn_weights.h"

#include <unordered_map>

#include "jet/table/catalog.h"
#include "jet/table/database.h"
#include "jet/index/index_tree.h"
#include "jet/base/jet_error.h"
#include "jet/table/table_def.h"
#include "jet/table/table_indexes.h"

namespace jet {
namespace {

// One such text column is enough. PositionOf gives columns.size() for a column the table lacks,
// which is skipped.
bool HoldsLearnedText(const TableDef& def, const RealIndex& index) {
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = def.PositionOf(ic.column);
    if (c == def.columns.size()) continue;
    const Column& column = def.columns[c];
    if (column.type == ColumnType::Text && HasLearnedWeights(TextSortOrderOf(def, column))) return true;
  }
  return false;
}

void LearnTable(PageFile& file, const CatalogEntry& entry, const std::function<void(const WeightSighting&)>& seen) {
  const TableDef def = ReadTableDef(file, entry.tablePage());
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    if (def.realIndexes[i].firstPage != 0 && HoldsLearnedText(def, def.realIndexes[i])) indexes.push_back(i);
  }
  // Leaves before the rows are read, since decoding a whole table is the costly part.
  if (indexes.empty()) return;
  // Keyed by the raw row pointer, the same form an index entry's page and row are turned into
  // below. A row that fails to decode is simply absent, and its entries are skipped.
  std::unordered_map<std::uint32_t, std::vector<Value>> rows;
  ForEachLiveRow(file, def, [&](const RowLocation& at, Bytes bytes) {
    try {
      rows.emplace(at.row.raw(), DecodeRow(file, def, bytes, "row"));
    } catch (const JetError&) {
    }
  });
  std::vector<CharWeight> weights;
  for (std::size_t i : indexes) {
    const RealIndex& index = def.realIndexes[i];
    const std::string name = IndexLabel(def, i);
    // An error midway ends this index only; sightings already handed to seen() stand.
    try {
      IndexTree(
          [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
            PageRef p = file.Read(page);
            out.assign(p->bytes.begin(), p->bytes.end());
          },
          index.firstPage, file.pageCount())
          .ForEachEntry([&](const IndexEntry& e) {
            const RowPointer at{e.dataPage, e.dataRow};
            const auto row = rows.find(at.raw());
            if (row == rows.end()) return;
            KeyPattern pattern;
            try {
              pattern = IndexKeyPattern(def, index, row->second);
            } catch (const JetError&) {
              return;
            }
            // The buffer is shared by all entries, so the last entry's weights must go first.
            weights.clear();
            if (pattern.holes.empty() || !MatchKeyPattern(pattern, e.key, &weights)) return;
            for (const CharWeight& w : weights) {
              if (IsLearnableWeight(w.weight)) seen({entry.name, name, at, w});
            }
          });
    } catch (const JetError&) {
    }
  }
}

}  // namespace

void ForEachLearnedWeight(PageFile& file, const std::function<void(const WeightSighting&)>& seen) {
  const Catalog catalog = Catalog::Read(file);
  for (const CatalogEntry& entry : catalog.Tables()) {
    try {
      LearnTable(file, entry, seen);
    } catch (const JetError&) {
      // A table that cannot be read teaches nothing; the checker reports it.
    }
  }
}

LearnedWeights LearnWeights(PageFile& file) {
  LearnedWeights weights;
  ForEachLearnedWeight(file, [&](const WeightSighting& s) { weights.Learn(s.weight.c, s.weight.weight); });
  return weights;
}

}  // namespace jet
