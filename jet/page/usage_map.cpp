/*
 * Turns a stored usage map into an ascending list of page numbers. Read fetches the row, then
 * decodes its own bitmap or follows its list of map pages, with AddBits doing the bit work for
 * both. A decoded reference map is remembered on the PageFile, so asking for the same row again
 * reads no pages.
 */
#include "jet/page/usage_map.h"

#include <algorithm>
#include <memory>

#include "jet/page/long_value.h"

namespace jet {
namespace {

// Bit 0 is the lowest bit of a byte: with firstPage 16, bit 3 of byte 1 is page 16 + 8 + 3 = 27.
void AddBits(Bytes bitmap, std::uint64_t firstPage, std::uint32_t pageCount,
             std::vector<std::uint32_t>& pages, std::uint64_t& pastEnd) {
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    std::uint8_t byte = bitmap[i];
    if (byte == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(byte & (1u << bit))) continue;
      std::uint64_t page = firstPage + i * 8 + static_cast<unsigned>(bit);
      if (page < pageCount) {
        pages.push_back(static_cast<std::uint32_t>(page));
      } else {
        ++pastEnd;
      }
    }
  }
}

}  // namespace

UsageMap UsageMap::Read(PageFile& file, RowPointer ptr) {
  PageFile::MapMemo& memo = file.lastReferenceMap();
  // The caller gets a copy, so TakePages on it does not empty the remembered map.
  if (memo.map && memo.at == ptr.raw()) return *memo.map;
  const std::string where = "usage map at page " + std::to_string(ptr.page) + " row " + std::to_string(ptr.row);
  UsageMap map;
  map.location_ = ptr;
  PageRef holder;
  Bytes row = ReadRowAt(file, ptr, holder, where);
  map.kind_ = U8(row, 0, where);
  if (map.kind_ == kUsageMapInline) {
    map.startPage_ = U32(row, kUsageMapStartPageOffset, where);
    AddBits(row.subspan(kUsageMapBitmapOffset), map.startPage_, file.pageCount(), map.pages_, map.pagesPastEnd_);
  } else if (map.kind_ == kUsageMapReference) {
    std::size_t count = (row.size() - kUsageMapPageListOffset) / 4;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t mapPage = U32(row, kUsageMapPageListOffset + 4 * i, where);
      // Unused slots hold 0 or a negative number (seen: 0xFFFFFF80).
      if (static_cast<std::int32_t>(mapPage) <= 0) mapPage = 0;
      map.mapPages_.push_back(mapPage);
      // An empty slot still counts as a range, so later slots keep their place.
      if (mapPage == 0) continue;
      PageRef page = file.Read(mapPage);
      if (page->bytes[0] != kPageUsageMap) {
        throw JetError(ErrorKind::Corrupt, where + ": map page " + std::to_string(mapPage) +
                                               " has type " + std::to_string(page->bytes[0]));
      }
      // The slot index alone fixes the range: slot 2 starts at page 2 * kPagesPerMapPage.
      AddBits(page->view().subspan(kMapPageBitmapOffset), std::uint64_t{i} * kPagesPerMapPage, file.pageCount(), map.pages_,
              map.pagesPastEnd_);
    }
    std::sort(map.pages_.begin(), map.pages_.end());
    map.pages_.erase(std::unique(map.pages_.begin(), map.pages_.end()), map.pages_.end());
    memo = {ptr.raw(), std::make_shared<const UsageMap>(map)};
  } else {
    throw JetError(ErrorKind::Corrupt, where + ": unknown map type " + std::to_string(map.kind_));
  }
  return map;
}

// The binary search needs pages_ ascending; an inline map gets that from the scan order of
// AddBits.
bool UsageMap::Contains(std::uint32_t page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

}  // namespace jet
