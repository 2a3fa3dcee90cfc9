// Writing index pages.
#include <algorithm>
#include <string>

#include "jet/compact_index_entries.h"
#include "jet/compact_write.h"
#include "jet/jet_error.h"
#include "jet/page_writer.h"

namespace jet {

// Builds every page of a densely rebuilt index, kept until its slot is
// written; rebuilt page i takes homes[i], past them the extra slots.
void IndexWriter::Build(const IndexPlan& index) {
  // Holds the input of the level being built: first the index's remapped leaf entries, then, for
  // each level above, one entry per page of the level below.
  std::vector<IndexEntry> entries = RemappedEntries(file_, plan_, index);
  auto slotOf = [&](std::size_t i) {
    return i < index.homes.size() ? plan_.pages.newOf[index.homes[i]] : index.extraSlots[i - index.homes.size()];
  };
  // Place of the level's first page among all the index's pages, counted from the leaves up. With
  // levels {40, 30} and {2}, the leaves take places 0 and 1 and the root place 2.
  std::size_t firstHome = 0;
  for (std::size_t level = 0; level < index.levels.size(); ++level) {
    const std::vector<std::uint32_t>& counts = index.levels[level];
    const bool leaf = level == 0;
    std::vector<IndexEntry> above;  // per page: its greatest entry, pointing at it
    std::size_t next = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      IndexPageHeader header;
      header.leaf = leaf;
      header.tableDefPage = plan_.NewPage(index.table, "index page");
      header.unknown8 = leaf ? index.leaf8 : index.node8;
      header.unknown26 = leaf ? index.leaf26 : index.node26;
      const std::uint32_t self = slotOf(firstHome + i);
      header.prevPage = i == 0 ? 0 : slotOf(firstHome + i - 1);
      header.nextPage = i + 1 == counts.size() ? 0 : slotOf(firstHome + i + 1);
      // A view into `entries`, cut by the planned counts: with counts {40, 30}, the second page
      // sees entries 40 to 69. It is valid only until `entries` is replaced at the end of the
      // level.
      std::span<const IndexEntry> mine(entries.data() + next, counts[i]);
      next += counts[i];
      // The last page of a level above the leaves holds its last child as its tail, not as an entry.
      if (!leaf && i + 1 == counts.size()) {
        // In a root over 2 leaves, the second leaf becomes tailPage and one entry is left. Only
        // the view shrinks; `entries` keeps the tail's entry for the step below.
        header.tailPage = mine.back().childPage;
        mine = mine.first(mine.size() - 1);
      }
      auto& bytes = built_[self];
      if (!BuildIndexPage(header, mine, bytes)) {
        throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(self) +
                                               ": rebuilt entries do not fit");
      }
      // Read from `entries` and not from `mine`, which may have lost its last entry to the tail;
      // the parent needs the greatest entry under this page.
      IndexEntry up = entries[next - 1];
      up.childPage = self;
      above.push_back(std::move(up));
    }
    firstHome += counts.size();
    // Done only after the level's last page is built, since the pages' views point into the old
    // vector.
    entries = std::move(above);
  }
}

// The first slot asked for builds the whole index, and later ones are served from built_, so the
// slots may come in any order. Each page is released once copied, so memory use falls as the index
// is written.
void IndexWriter::WriteRebuilt(std::size_t index, std::uint32_t slot, PageSpan bytes) {
  if (built_.count(slot) == 0) Build(plan_.indexes[index]);
  const auto it = built_.find(slot);
  std::copy(it->second.begin(), it->second.end(), bytes.begin());
  built_.erase(it);
}

void IndexWriter::WriteAdded(std::uint32_t slot, PageSpan bytes) {
  WriteRebuilt(plan_.extraIndexPage.at(slot), slot, bytes);
}

// Pages of a rebuilt index are replaced whole, whatever `bytes` held; others are parsed,
// renumbered and laid again in the same buffer.
void IndexWriter::Write(std::uint32_t old, PageSpan bytes) {
  if (auto home = plan_.rebuiltHome.find(old); home != plan_.rebuiltHome.end()) {
    WriteRebuilt(home->second, plan_.pages.newOf[old], bytes);
    return;
  }
  IndexPage page = ParseIndexPage(bytes, old);
  IndexPageHeader header;
  header.leaf = page.leaf;
  header.tableDefPage = plan_.NewPage(page.tableDefPage, "index page");
  // Taken from the source bytes now, because BuildIndexPage writes over them below.
  header.unknown8 = U32(Bytes(bytes.data(), bytes.size()), kIndexUnknown8Offset, "index page");
  header.unknown26 = bytes[kIndexUnknown26Offset];
  // A link of 0 means there is no such page, so it is passed through without asking the plan.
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
