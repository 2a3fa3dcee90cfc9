// Writes usage maps: the bitmaps of inline map rows, reference map pages,
// and page 1 as a new file has it.
#pragma once

#include <cstdint>
#include <span>

#include "jet/file/page_file.h"

namespace jet {

// No page is marked past the end: a map of pages in use, not of free ones.
inline constexpr std::uint32_t kMarkNothing = UINT32_MAX;

// Rewrites the bitmap of an inline usage map row in place: pages (ascending)
// become set bits from a start page chosen so that all fit (an empty map
// keeps its start, whatever it is), and every bit from page markFrom on is
// set (the global map marks the pages past the end of the file as free).
// Returns false when the pages span more than the row holds.
bool WriteInlineUsageMap(std::span<std::uint8_t> row, std::span<const std::uint32_t> pages,
                         std::uint32_t markFrom = kMarkNothing);

// Rewrites a usage map row in place as a reference map: its type, then the
// numbers of the map pages, one per range in order, the rest zeroed.
// Returns false when the row is too short to list them.
bool WriteReferenceMapRow(std::span<std::uint8_t> row, std::span<const std::uint32_t> mapPages);

// Page 1 as Access lays it in a new file: a data page (owner field 1)
// holding two inline usage maps of 64 bitmap bytes from page 0, listing no
// page: the global map (row 0) and the second map (row 1).
void LayGlobalMapPage(std::span<std::uint8_t, kPageSize> page);

// Rewrites the bitmap of one reference map page (type 0x05) for range
// `range` of the map: the pages of that range become set bits.
void WriteUsageMapPage(std::span<std::uint8_t, kPageSize> page, std::uint32_t range,
                       std::span<const std::uint32_t> pages, std::uint32_t markFrom = kMarkNothing);

}  // namespace jet
