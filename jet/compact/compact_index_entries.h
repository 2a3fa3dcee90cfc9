// Index entries as they read in a compaction's new numbering: renumbered
// table ids in their keys, and row pointers to the rows' new places. Shared
// by the index plan (which lays out again what no longer fits) and the
// index writer.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/compact/compact_plan.h"
#include "jet/index/index_tree.h"

namespace jet {

// The tree of a source index, read through the source's page cache.
IndexTree SourceIndexTree(PageFile& file, std::uint32_t root);
// How the walks above read a source index page.
ReadIndexPageFn SourceIndexReader(PageFile& file);

// An entry with its ids renumbered and its row pointer remapped; `table`
// (null: not known) says whether rows moved, `idKeys` where keys hold ids.
// `old` is the source page the entry came from, for messages.
void RemapEntry(const CompactPlan& plan, IndexEntry& entry, const TablePlan* table,
                const std::vector<IdKey>* idKeys, std::uint32_t old);

// The entries of one source index page (number `old`), child pages too.
void RemapPageEntries(const CompactPlan& plan, IndexPage& page, std::uint32_t old);

// Every entry of an index in order.
std::vector<IndexEntry> RemappedEntries(PageFile& file, const CompactPlan& plan, const IndexPlan& index);

}  // namespace jet
