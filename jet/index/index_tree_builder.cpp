/*
 * Writes a sorted run of entries as a complete B-tree, one level per pass of a loop. A pass splits
 * its entries into pages, takes the page numbers, writes the pages and collects the greatest entry
 * of each non-empty page, with that page's number as its child; that list is the next pass's
 * input. The loop ends with the level that fits on one page, the root.
 */
#include "jet/index/index_tree_builder.h"

#include <array>
#include <cstddef>
#include <string>

#include "jet/index/index_layout.h"
#include "jet/base/jet_error.h"
#include "jet/index/index_page_writer.h"

namespace jet {

std::vector<std::uint32_t> BuildIndexTree(
    std::vector<IndexEntry> entries, std::uint32_t tableDefPage, const IndexPageExtras& extras,
    const std::function<std::uint32_t(bool root)>& takePage,
    const std::function<void(std::uint32_t page, std::span<const std::uint8_t, kPageSize> bytes)>& put,
    const IndexLevelBreaks& breaks) {
  const std::string where = "index of the table on page " + std::to_string(tableDefPage);
  std::vector<std::uint32_t> taken;
  for (bool leaf = true;; leaf = false) {
    std::vector<std::uint32_t> counts;
    if (entries.empty()) {
      counts.push_back(0);
    } else if (breaks) {
      counts = breaks(entries, leaf);
    } else {
      IndexLevelLayout layout(leaf, SIZE_MAX);
      std::vector<std::uint8_t> bytes;
      for (const IndexEntry& e : entries) {
        bytes.clear();
        e.AppendBytes(leaf, bytes);
        layout.AddEntry(bytes);
      }
      counts = layout.counts_;
    }
    // A node level must have fewer pages than entries, or the level above would be as long as this
    // one and the loop would not end: 5 entries on 5 pages give 5 entries again. A lone entry is
    // exempt, since its page is the root.
    if (!leaf && counts.size() >= entries.size() && entries.size() > 1) {
      throw JetError(ErrorKind::NotImplemented, where + ": its keys are too long to build a tree from");
    }
    const bool root = counts.size() == 1;
    std::vector<std::uint32_t> pages;
    // All numbers of the level are taken first because a page's next link names a page not yet
    // written.
    for (std::size_t i = 0; i < counts.size(); ++i) pages.push_back(takePage(root));
    std::vector<IndexEntry> above;
    std::size_t next = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      IndexPageHeader header;
      header.leaf = leaf;
      header.tableDefPage = tableDefPage;
      header.unknown8 = leaf ? extras.leaf8 : extras.node8;
      header.unknown26 = leaf ? extras.leaf26 : extras.node26;
      header.prevPage = i == 0 ? 0 : pages[i - 1];
      header.nextPage = i + 1 == counts.size() ? 0 : pages[i + 1];
      std::span<const IndexEntry> mine(entries.data() + next, counts[i]);
      next += counts[i];
      // The last page of a level above the leaves holds its last child as its tail, not as an entry.
      if (!leaf && i + 1 == counts.size()) {
        header.tailPage = mine.back().childPage;
        mine = mine.first(mine.size() - 1);
      }
      std::array<std::uint8_t, kPageSize> bytes{};
      if (!BuildIndexPage(header, mine, bytes)) {
        throw JetError(ErrorKind::Corrupt, where + ": index page " + std::to_string(pages[i]) +
                                               ": its entries do not fit a page");
      }
      put(pages[i], bytes);
      if (counts[i] > 0) {
        // This is the page's greatest entry even where it was just taken out as the tail, so the
        // parent still gets the right bound.
        IndexEntry up = entries[next - 1];
        up.childPage = pages[i];
        above.push_back(std::move(up));
      }
    }
    taken.insert(taken.end(), pages.begin(), pages.end());
    if (root) return taken;
    entries = std::move(above);
  }
}

}  // namespace jet
