// The steps of PlanCompaction, one file per structure they plan: tables
// (compact_plan_tables.cpp), usage maps (compact_plan_maps.cpp), long values
// (compact_plan_long_values.cpp), indexes (compact_plan_indexes.cpp). Each
// fills its part of the plan from the source and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jet/compact/compact_plan.h"

namespace jet {

class Catalog;

// Marks a source page as one the copy keeps; throws JetError(Corrupt) for a
// page past the end of the file.
void MarkLive(PageMap& pages, std::uint32_t page);

// Takes the usage map at `at` (nothing at page 0) into the plan, its row's
// page and its map pages live. A map that serves two long-value columns, or
// a long-value column and anything else, is refused (NotImplemented).
void AddMap(PageFile& file, CompactPlan& plan, RowPointer at, bool global,
            std::optional<std::size_t> longColumn = std::nullopt, bool freeSpace = false);

// Takes page 1's second map into the plan to be written empty: whatever it
// lists names pages of the source, which the copy renumbers or leaves out.
// Nothing where page 1 holds no such row.
void AddSecondGlobalMap(PageFile& file, CompactPlan& plan);

// A table's definition, maps, indexes (their source pages), data pages, its
// live rows and how they would pack, and the long values they reference.
void PlanTable(PageFile& file, CompactPlan& plan, std::uint32_t tablePage);

// Decides whether a table's live rows are repacked. Tables whose pages also
// hold usage maps or long values keep their pages as they are.
void PlanRepack(CompactPlan& plan, TablePlan& table);

// Repacks each long-value column's rows on pages of its own, or keeps every
// long value where it is.
void PlanLongValues(PageFile& file, CompactPlan& plan);

// Lays the usage-map rows that sit on pages of their own on fewer pages.
void PlanMapRows(PageFile& file, CompactPlan& plan);

// The columns that hold object ids (the catalog's own and the permissions')
// and where index keys hold them.
void PlanIdKeys(const Catalog& catalog, CompactPlan& plan);

// Lays an index out densely where that never takes more pages.
void PlanIndex(PageFile& file, CompactPlan& plan, IndexPlan& index);

// Once the new numbering is known: lays out again an index kept page for
// page whose remapped entries no longer fit their pages.
void RelayIndex(PageFile& file, CompactPlan& plan, IndexPlan& index);

}  // namespace jet
