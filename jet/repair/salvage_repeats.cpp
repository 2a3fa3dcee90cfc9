// What the file should hold once and the salvage finds twice: a definition
// page written over with another's, and kept rows repeating a key of a
// unique index. Of each pair, the one the evidence calls the original stays.
#include <algorithm>

#include "jet/index/index_page.h"
#include "jet/repair/salvager.h"

namespace jet::salvage {

// A definition page holding a byte-for-byte copy of another table's
// definition (a page written over another) describes that other table:
// Access never writes two alike, since each names its own maps and index
// roots. The copy is the one whose index roots and mapped pages name the
// other its owner; its table is left out with its rows listed, as a table
// whose definition cannot be read is. Where neither or both name their
// own page, nothing tells them apart and both stay; a copy of the
// catalog's own definition is always the copy.
void Salvager::LoseCopiedDefinitions() {
  std::map<std::vector<std::uint8_t>, std::size_t> byBytes;
  std::vector<std::pair<std::size_t, std::size_t>> copies;  // (copy, original)
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    const PageRef page = work_.Read(tables_[t].def.page);
    auto [it, fresh] = byBytes.emplace(std::vector<std::uint8_t>(page->bytes.begin(), page->bytes.end()), t);
    if (fresh) continue;
    // The catalog's definition has its fixed page: any other alike is the copy.
    if (it->second == 0) {
      copies.emplace_back(t, 0);
      continue;
    }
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
bool Salvager::NamesItsOwnPage(const TableWork& table) {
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

// A unique index that the kept rows would break keeps the first row of
// each key; rows with a null in the index may repeat it.
void Salvager::DropUniqueRepeats(TableWork& table) {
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
      Drop(table, row.at, "it repeats a key of unique index \"" + IndexLabel(def, i) + "\"", &fields);
      table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // Listed in storage order like the other dropped rows.
    std::reverse(work_.report.changes.end() - static_cast<std::ptrdiff_t>(repeats.size()), work_.report.changes.end());
  }
}

}  // namespace jet::salvage
