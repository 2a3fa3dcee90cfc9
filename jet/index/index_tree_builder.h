// BuildIndexTree: lays an index's entries out as a dense tree of new pages.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jet/base/format.h"
#include "jet/index/index_page.h"

namespace jet {

// The bytes at offsets 8 and 26 of index pages, which Access writes without
// documenting them: kept per kind of page as an existing tree holds them.
struct IndexPageExtras {
  std::uint32_t leaf8 = 0, node8 = 0;
  std::uint8_t leaf26 = 0, node26 = 1;
};

// Lays entries, sorted in index order, out level by level from the leaves
// up: each level's pages linked in order, each page above holding the
// greatest entry of every page below it, the last child as its tail. An
// empty index is one empty leaf. takePage(root) gives the number of each
// new page, a level's before the level is written (root: the level is one
// page, the root); put(number, bytes) stores a page. breaks(level, leaf),
// where given, says how many entries each page of a level takes; by
// default pages are filled as far as they go. Returns the pages taken, the
// root last. Throws JetError(NotImplemented) where the keys are too long to
// make a tree of.
using IndexLevelBreaks = std::function<std::vector<std::uint32_t>(const std::vector<IndexEntry>& level, bool leaf)>;
std::vector<std::uint32_t> BuildIndexTree(
    std::vector<IndexEntry> entries, std::uint32_t tableDefPage, const IndexPageExtras& extras,
    const std::function<std::uint32_t(bool root)>& takePage,
    const std::function<void(std::uint32_t page, std::span<const std::uint8_t, kPageSize> bytes)>& put,
    const IndexLevelBreaks& breaks = {});

}  // namespace jet
