/*
 * Rewrites index entries read from the source, in memory, to the numbers the plan gives them. One
 * route takes a page already read and finds its table and key ids by page number; the other walks
 * a whole index from its root. Both end in RemapEntry, which must see an entry once only, as a
 * second pass would look up new numbers as old ones.
 */
#include "jet/compact/compact_index_entries.h"

#include <string>

#include "jet/base/jet_error.h"

namespace jet {
namespace {

// A long in an index key: a flag byte, then the value big-endian with its
// sign bit flipped, every byte inverted when the column sorts descending.
void RenumberKey(const CompactPlan& plan, std::vector<std::uint8_t>& key, const IdKey& k, std::uint32_t page) {
  if (k.offset + 5 > key.size()) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(page) + ": key too short");
  }
  const std::uint8_t invert = k.ascending ? 0x00 : 0xFF;
  if ((key[k.offset] ^ invert) != 0x7F) return;  // a null: nothing to renumber
  std::uint32_t stored = 0;
  for (int i = 1; i <= 4; ++i) stored = (stored << 8) | static_cast<std::uint8_t>(key[k.offset + i] ^ invert);
  // The plan is asked with the plain id, so the sign bit is flipped off and on again. Id 5 is
  // stored as 7F 80 00 00 05 ascending, 80 7F FF FF FA descending.
  const std::uint32_t value = plan.NewId(stored ^ 0x80000000u) ^ 0x80000000u;
  for (int i = 1; i <= 4; ++i) {
    key[k.offset + i] = static_cast<std::uint8_t>((value >> (8 * (4 - i))) ^ invert);
  }
}

}  // namespace

// The reader holds a reference, so `file` must outlive it and any tree built on it.
ReadIndexPageFn SourceIndexReader(PageFile& file) {
  return [&file](std::uint32_t page, std::vector<std::uint8_t>& out) {
    PageRef p = file.Read(page);
    out.assign(p->bytes.begin(), p->bytes.end());
  };
}

IndexTree SourceIndexTree(PageFile& file, std::uint32_t root) {
  return IndexTree(SourceIndexReader(file), root, file.pageCount());
}

void RemapEntry(const CompactPlan& plan, IndexEntry& e, const TablePlan* table, const std::vector<IdKey>* idKeys,
                std::uint32_t old) {
  if (idKeys) {
    for (const IdKey& k : *idKeys) RenumberKey(plan, e.key, k, old);
  }
  // Repacking can change a row's number as well as its page; otherwise the row number stays.
  if (table && table->repack) {
    const RowPointer moved = RowPointer::FromRaw(plan.NewRowOf(*table, e.dataPage, e.dataRow));
    e.dataPage = moved.page;
    e.dataRow = moved.row;
  } else {
    e.dataPage = plan.NewPage(e.dataPage, "index entry");
  }
}

void RemapPageEntries(const CompactPlan& plan, IndexPage& page, std::uint32_t old) {
  const std::vector<IdKey>* idKeys = nullptr;
  const TablePlan* table = nullptr;
  // With no owner known, keys stay as they are and only page numbers change.
  if (auto owner = plan.indexOfPage.find(old); owner != plan.indexOfPage.end()) {
    table = &plan.tables.at(owner->second.first);
    if (owner->second.second < table->idKeys.size()) idKeys = &table->idKeys[owner->second.second];
  }
  for (IndexEntry& e : page.entries) {
    RemapEntry(plan, e, table, idKeys, old);
    if (!page.leaf) e.childPage = plan.NewPage(e.childPage, "index entry");
  }
}

std::vector<IndexEntry> RemappedEntries(PageFile& file, const CompactPlan& plan, const IndexPlan& index) {
  const TablePlan& table = plan.tables.at(index.table);
  const std::vector<IdKey>* idKeys = index.index < table.idKeys.size() ? &table.idKeys[index.index] : nullptr;
  std::vector<IndexEntry> entries;
  SourceIndexTree(file, index.sourceRoot).ForEachEntry([&](const IndexEntry& e) {
    entries.push_back(e);
    // Errors name the root page here, whichever page held the entry.
    RemapEntry(plan, entries.back(), &table, idKeys, index.sourceRoot);
  });
  return entries;
}

}  // namespace jet
