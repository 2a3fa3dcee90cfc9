// Writing index pages.
#include <algorithm>
#include <string>

#include "jet/compact/compact_index_entries.h"
#include "jet/compact/compact_write.h"
#include "jet/base/jet_error.h"
#include "jet/index/index_page_writer.h"

namespace jet {

// Lays rebuilt page rebuild.next of an index: rebuilt page i takes
// homes[i], past them the extra slots, so pages are asked for in order.
void IndexWriter::LayNext(const IndexPlan& index, Rebuild& rebuild, std::uint32_t slot, PageSpan bytes) {
  // Places run through the whole index, leaves first and then each level above. With 3 homes and 2
  // extra slots, places 0 to 2 are the homes' new pages and place 4 is extraSlots[1].
  auto slotOf = [&](std::size_t i) {
    return i < index.homes.size() ? plan_.pages.newOf[index.homes[i]] : index.extraSlots[i - index.homes.size()];
  };
  // The level is tested first: once all levels are laid, rebuild.next lies past the planned places
  // and must not reach slotOf.
  if (rebuild.level >= index.levels.size() || slotOf(rebuild.next) != slot) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(index.sourceRoot) +
                                           ": its rebuilt pages are not asked for in order");
  }
  const std::vector<std::uint32_t>& counts = index.levels[rebuild.level];
  const bool leaf = rebuild.level == 0;
  const std::size_t i = rebuild.inLevel;
  IndexPageHeader header;
  header.leaf = leaf;
  header.tableDefPage = plan_.NewPage(index.table, "index page");
  header.unknown8 = leaf ? index.leaf8 : index.node8;
  header.unknown26 = leaf ? index.leaf26 : index.node26;
  // Neighbours are linked only within a level, so its two ends get 0. The slot of the page to the
  // right is known from the plan before that page is laid.
  header.prevPage = i == 0 ? 0 : slotOf(rebuild.levelFirst + i - 1);
  header.nextPage = i + 1 == counts.size() ? 0 : slotOf(rebuild.levelFirst + i + 1);
  // mine_'s entries are overwritten in place, their keys' room kept from page to page.
  std::size_t used = 0;
  // mine_ never shrinks here, so entries from `used` on may be left over from a fuller page;
  // everything below must stop at `used`.
  auto take = [&]() -> IndexEntry& {
    if (used == mine_.size()) mine_.emplace_back();
    return mine_[used++];
  };
  if (leaf) {
    const TablePlan& table = plan_.tables.at(index.table);
    const std::vector<IdKey>* idKeys = index.index < table.idKeys.size() ? &table.idKeys[index.index] : nullptr;
    // The reader is kept in `rebuild` between calls, so each leaf goes on at the entry where the
    // one before it stopped.
    if (!rebuild.source) rebuild.source.emplace(SourceIndexReader(file_), index.sourceRoot, file_.pageCount());
    for (std::uint32_t n = 0; n < counts[i]; ++n) {
      const IndexEntry* e = rebuild.source->Next();
      if (!e) {
        throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(index.sourceRoot) +
                                               ": fewer entries than counted");
      }
      IndexEntry& mine = take();
      mine.key.assign(e->key.begin(), e->key.end());
      mine.dataPage = e->dataPage;
      mine.dataRow = e->dataRow;
      mine.childPage = e->childPage;
      RemapEntry(plan_, mine, &table, idKeys, index.sourceRoot);
    }
  } else {
    // `below` holds one entry for each page of the level just finished, and belowAt is the first
    // not yet given to a parent.
    if (rebuild.belowAt + counts[i] > rebuild.below.size()) {
      throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(index.sourceRoot) +
                                             ": fewer pages than counted");
    }
    for (std::uint32_t n = 0; n < counts[i]; ++n) take() = std::move(rebuild.below[rebuild.belowAt++]);
  }
  // An empty page has no greatest entry to hand up, and `used - 1` below would wrap around.
  if (used == 0) {
    throw JetError(ErrorKind::Corrupt,
                   "index page on page " + std::to_string(slot) + ": a rebuilt page without entries");
  }
  // Copied before the tail is split off, so the parent gets the greatest entry of the whole page,
  // the tail child's included. Only its childPage changes, to point at this page.
  IndexEntry up = mine_[used - 1];
  up.childPage = slot;
  rebuild.above.push_back(std::move(up));
  std::span<const IndexEntry> entries = std::span<const IndexEntry>(mine_).first(used);
  // The last page of a level above the leaves holds its last child as its tail, not as an entry.
  if (!leaf && i + 1 == counts.size()) {
    header.tailPage = entries.back().childPage;
    entries = entries.first(entries.size() - 1);
  }
  if (!BuildIndexPage(header, entries, bytes)) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(slot) +
                                           ": rebuilt entries do not fit");
  }
  ++rebuild.next;
  // When a level is full, the entries gathered for its parents become the input of the next. With
  // levels {4, 3} and {2}, the second leaf moves level to 1 and levelFirst to 2, and leaves 2
  // entries in `below`. `counts` was bound before level moved, so it still means the finished
  // level.
  if (++rebuild.inLevel == counts.size()) {
    ++rebuild.level;
    rebuild.levelFirst += counts.size();
    rebuild.inLevel = 0;
    rebuild.below = std::move(rebuild.above);
    rebuild.above.clear();
    rebuild.belowAt = 0;
    rebuild.source.reset();
  }
}

// Progress is kept per index and starts with its first page, so pages of different indexes may be
// asked for in turn; only the order within one index matters. It is dropped after the top level's
// last page, and `rebuild` must not be used after that.
void IndexWriter::WriteRebuilt(std::size_t index, std::uint32_t slot, PageSpan bytes) {
  const IndexPlan& plan = plan_.indexes[index];
  Rebuild& rebuild = rebuilds_[index];
  LayNext(plan, rebuild, slot, bytes);
  if (rebuild.level == plan.levels.size()) rebuilds_.erase(index);
}

void IndexWriter::WriteAdded(std::uint32_t slot, PageSpan bytes) {
  WriteRebuilt(plan_.extraIndexPage.at(slot), slot, bytes);
}

// `bytes` comes in holding the decoded source page and goes out holding the copy's. For a page
// that a rebuilt index reuses, the old content is ignored and only its new number counts.
void IndexWriter::Write(std::uint32_t old, PageSpan bytes) {
  if (auto home = plan_.rebuiltHome.find(old); home != plan_.rebuiltHome.end()) {
    WriteRebuilt(home->second, plan_.pages.newOf[old], bytes);
    return;
  }
  IndexPage page = ParseIndexPage(bytes, old);
  IndexPageHeader header;
  header.leaf = page.leaf;
  header.tableDefPage = plan_.NewPage(page.tableDefPage, "index page");
  // These two header fields are carried over unchanged, and must be read before BuildIndexPage
  // overwrites the same buffer.
  header.unknown8 = U32(Bytes(bytes.data(), bytes.size()), kIndexUnknown8Offset, "index page");
  header.unknown26 = bytes[kIndexUnknown26Offset];
  // 0 stands for no page and stays 0 instead of being looked up in the plan.
  auto move = [&](std::uint32_t p) { return p == 0 ? 0 : plan_.NewPage(p, "index page"); };
  header.prevPage = move(page.prevPage);
  header.nextPage = move(page.nextPage);
  header.tailPage = move(page.tailPage);
  RemapPageEntries(plan_, page, old);
  if (!BuildIndexPage(header, page.entries, bytes)) {
    throw JetError(ErrorKind::NotImplemented, "index page on page " + std::to_string(old) +
                                                  ": its entries no longer fit one page");
  }
}

}  // namespace jet
