// Planning indexes: each real index laid out densely on its lowest source
// pages where that never takes more pages, or kept page for page (and laid
// out again, once the new numbering is known, where it no longer fits).
#include <algorithm>
#include <string>

#include "jet/compact/compact_index_entries.h"
#include "jet/compact/compact_plan_steps.h"
#include "jet/index/index_layout.h"
#include "jet/base/jet_error.h"
#include "jet/index/index_page_writer.h"

namespace jet {

// Where the dense tree would need more pages than the source's (the bound
// is cautious: see IndexLevelLayout), the index is rewritten page for page
// instead, so compaction never grows it.
void PlanIndex(PageFile& file, CompactPlan& plan, IndexPlan& index) {
  TablePlan& table = plan.tables.at(index.table);
  std::size_t cap = SIZE_MAX;
  if (index.index < table.idKeys.size()) {
    for (const IdKey& k : table.idKeys[index.index]) cap = std::min(cap, k.offset);
  }
  IndexLevelLayout leaves(true, cap);
  SourceIndexTree(file, index.sourceRoot).ForEachEntry([&](const IndexEntry& e) { leaves.Add(e.key); });
  if (leaves.counts_.empty()) return;  // an empty index keeps its single empty leaf
  std::size_t total = leaves.counts_.size();
  index.levels.push_back(leaves.counts_);
  std::vector<std::vector<std::uint8_t>> keys = std::move(leaves.lastKeys_);
  while (keys.size() > 1) {
    IndexLevelLayout nodes(false, cap);
    for (const auto& key : keys) nodes.Add(key);
    if (nodes.counts_.size() >= keys.size()) {  // keys too long to ever narrow to a root
      index.levels.clear();
      return;
    }
    total += nodes.counts_.size();
    index.levels.push_back(nodes.counts_);
    keys = std::move(nodes.lastKeys_);
  }
  if (total > index.sourcePages.size()) {
    index.levels.clear();
    return;
  }
  index.homes.assign(index.sourcePages.begin(), index.sourcePages.begin() + static_cast<std::ptrdiff_t>(total));
  for (std::size_t i = total; i < index.sourcePages.size(); ++i) plan.pages.live[index.sourcePages[i]] = false;
  for (std::uint32_t p : index.homes) plan.rebuiltHome[p] = static_cast<std::size_t>(&index - plan.indexes.data());
  table.rootHome[index.index] = index.homes.back();
}

// An index kept page for page must still fit its pages once its entries
// are remapped; where repacked rows leave the row pointers sharing less
// prefix than before (a full page of nearly equal keys), it is laid out
// densely instead, from the real entry bytes now that the new numbering is
// known: on its own pages first, then on pages added at the end of the
// file. Its own pages it no longer needs are left free.
void RelayIndex(PageFile& file, CompactPlan& plan, IndexPlan& index) {
  if (!index.homes.empty() || index.sourcePages.empty()) return;
  TablePlan& table = plan.tables.at(index.table);
  PageMap& pages = plan.pages;
  bool fits = true;
  for (std::uint32_t p : index.sourcePages) {
    PageRef raw = file.Read(p);
    IndexPage page = ParseIndexPage(raw->bytes, p);
    RemapPageEntries(plan, page, p);
    if (IndexEntriesSize(page.entries, page.leaf) > kIndexEntryAreaSize) {
      fits = false;
      break;
    }
  }
  if (fits) return;

  std::vector<IndexEntry> entries = RemappedEntries(file, plan, index);
  auto slotOf = [&](std::size_t i) {
    return i < index.sourcePages.size() ? pages.newOf[index.sourcePages[i]]
                                        : index.extraSlots[i - index.sourcePages.size()];
  };
  std::size_t total = 0;
  for (bool leaf = true;; leaf = false) {
    IndexLevelLayout layout(leaf, SIZE_MAX);
    std::vector<std::uint8_t> bytes;
    for (const IndexEntry& e : entries) {
      bytes.clear();
      e.AppendBytes(leaf, bytes);
      layout.AddEntry(bytes);
    }
    if (!leaf && layout.counts_.size() >= entries.size()) {
      throw JetError(ErrorKind::NotImplemented, "index page on page " + std::to_string(index.sourceRoot) +
                                                    ": its entries no longer fit one page");
    }
    index.levels.push_back(layout.counts_);
    while (total + layout.counts_.size() > index.sourcePages.size() + index.extraSlots.size()) {
      index.extraSlots.push_back(pages.count++);
    }
    std::vector<IndexEntry> above;
    std::size_t next = 0;
    for (std::uint32_t count : layout.counts_) {
      next += count;
      above.push_back(entries[next - 1]);
      above.back().childPage = slotOf(total++);
    }
    if (above.size() == 1) break;
    entries = std::move(above);
  }
  const std::size_t own = std::min(total, index.sourcePages.size());
  index.homes.assign(index.sourcePages.begin(), index.sourcePages.begin() + static_cast<std::ptrdiff_t>(own));
  for (std::size_t i = own; i < index.sourcePages.size(); ++i) {
    const std::uint32_t p = index.sourcePages[i];
    pages.live[p] = false;
    pages.oldOf[pages.newOf[p]] = kNoPage;
    pages.holes.push_back(pages.newOf[p]);
    pages.newOf[p] = kNoPage;
  }
  std::sort(pages.holes.begin(), pages.holes.end());
  pages.oldOf.resize(pages.count, kNoPage);
  const std::size_t number = static_cast<std::size_t>(&index - plan.indexes.data());
  for (std::uint32_t p : index.homes) plan.rebuiltHome[p] = number;
  for (std::uint32_t s : index.extraSlots) {
    plan.extraIndexPage[s] = number;
    plan.extraOfMap[table.def.realIndexes[index.index].usedPagesRaw].push_back(s);
  }
  table.rootSlot[index.index] = slotOf(total - 1);
}

}  // namespace jet
