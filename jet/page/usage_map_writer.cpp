/*
 * Encodes sets of page numbers into the two forms of usage map, and lays out the page that holds
 * the global maps. An inline map is a movable window of bits inside its row. A reference map is a
 * row listing map pages, each filled by its own WriteUsageMapPage call for one fixed range.
 */
#include "jet/page/usage_map_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "jet/page/data_page.h"
#include "jet/page/usage_map.h"

namespace jet {
namespace {

void SetBit(std::span<std::uint8_t> bitmap, std::uint64_t bit) {
  bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
}

}  // namespace

// The kind byte is left as it is. Both refusals come before the first write, so a row that cannot
// hold the pages is unchanged.
bool WriteInlineUsageMap(std::span<std::uint8_t> row, std::span<const std::uint32_t> pages,
                         std::uint32_t markFrom) {
  if (row.size() < kUsageMapBitmapOffset) return false;
  std::span<std::uint8_t> bitmap = row.subspan(kUsageMapBitmapOffset);
  const std::uint64_t capacity = std::uint64_t{bitmap.size()} * 8;
  std::uint32_t start = U32(row, kUsageMapStartPageOffset, "usage map");
  if (!pages.empty()) {
    const std::uint32_t first = pages.front(), last = pages.back();
    // The order of the tests matters: last - start would wrap if the window began after the pages.
    // With 64 bitmap bytes (512 bits), start 0 and pages 700 to 900, the window moves to 696 and
    // the last bit is 204.
    if (first < start || last - start >= capacity) {
      // Move the window to the first page, on a byte boundary.
      start = first - first % 8;
      if (last - start >= capacity) return false;
    }
  }
  PutU32(row, kUsageMapStartPageOffset, start);
  std::fill(bitmap.begin(), bitmap.end(), std::uint8_t{0});
  for (std::uint32_t p : pages) SetBit(bitmap, p - start);
  // Compared in 64 bits: a window may start near the top of the page numbers.
  if (markFrom != kMarkNothing) {
    for (std::uint64_t bit = 0; bit < capacity; ++bit) {
      if (std::uint64_t{start} + bit >= markFrom) SetBit(bitmap, bit);
    }
  }
  return true;
}

bool WriteReferenceMapRow(std::span<std::uint8_t> row, std::span<const std::uint32_t> mapPages) {
  // Checked before the row is cleared, so a refusal leaves the old map in place.
  if (row.size() < kUsageMapPageListOffset + 4 * mapPages.size()) return false;
  std::fill(row.begin(), row.end(), std::uint8_t{0});
  row[0] = kUsageMapReference;
  for (std::size_t i = 0; i < mapPages.size(); ++i) PutU32(row, kUsageMapPageListOffset + 4 * i, mapPages[i]);
  return true;
}

void LayGlobalMapPage(std::span<std::uint8_t, kPageSize> page) {
  constexpr std::size_t kMapRowSize = kUsageMapBitmapOffset + 64;
  std::fill(page.begin(), page.end(), std::uint8_t{0});
  page[0] = kPageData;
  page[1] = 0x01;
  PutU32(page, kDataPageOwnerOffset, 1);
  // Zero bytes serve for the whole row: kind inline, start page 0 and no bit set.
  const std::vector<std::uint8_t> empty(kMapRowSize, kUsageMapInline);
  const std::array<Bytes, 2> rows{Bytes(empty), Bytes(empty)};
  LayDataPageRows(page, rows);
}

void WriteUsageMapPage(std::span<std::uint8_t, kPageSize> page, std::uint32_t range,
                       std::span<const std::uint32_t> pages, std::uint32_t markFrom) {
  std::fill(page.begin(), page.end(), std::uint8_t{0});
  page[0] = kPageUsageMap;
  page[1] = 0x01;
  std::span<std::uint8_t> bitmap = std::span<std::uint8_t>(page).subspan(kMapPageBitmapOffset);
  const std::uint64_t first = std::uint64_t{range} * kPagesPerMapPage;
  for (std::uint32_t p : pages) {
    // Pages of other ranges are skipped, so a caller can pass the full list for each range.
    if (p >= first && p < first + kPagesPerMapPage) SetBit(bitmap, p - first);
  }
  if (markFrom != kMarkNothing) {
    for (std::uint64_t bit = 0; bit < kPagesPerMapPage; ++bit) {
      if (first + bit >= markFrom) SetBit(bitmap, bit);
    }
  }
}

}  // namespace jet
