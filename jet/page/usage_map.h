// UsageMap: a set of page numbers stored as a bitmap, inline in a row or in map pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "jet/file/page_file.h"

namespace jet {

inline constexpr std::uint8_t kUsageMapInline = 0x00;
inline constexpr std::uint8_t kUsageMapReference = 0x01;
// A map row: its kind, then for an inline map the page of bit 0 and the
// bitmap, for a reference map a map page number per range.
inline constexpr std::size_t kUsageMapStartPageOffset = 1;
inline constexpr std::size_t kUsageMapBitmapOffset = 5;
inline constexpr std::size_t kUsageMapPageListOffset = 1;
// A map page (type 0x05): its bitmap after a 4-byte header.
inline constexpr std::size_t kMapPageBitmapOffset = 4;
// Pages covered by one reference map page.
inline constexpr std::uint32_t kPagesPerMapPage = (kPageSize - kMapPageBitmapOffset) * 8;
// The map of free pages lives in row 0 of page 1; row 1 holds a second map
// whose use is not understood (every file Access wrote that we have keeps
// it empty).
inline constexpr RowPointer kGlobalUsageMap{1, 0};
inline constexpr RowPointer kSecondGlobalUsageMap{1, 1};

class UsageMap {
 public:
  // Reads the map stored in the row at ptr. Pages at or past the end of the
  // file are not kept but counted in pagesPastEnd(), so a malicious map
  // cannot make the set larger than the file. Throws JetError(Corrupt).
  static UsageMap Read(PageFile& file, RowPointer ptr);

  std::uint8_t kind() const { return kind_; }
  RowPointer location() const { return location_; }
  // Inline maps: the page that bit 0 stands for.
  std::uint32_t startPage() const { return startPage_; }
  // Reference maps: the map pages (0 where a range has none, also when
  // stored as a negative number).
  const std::vector<std::uint32_t>& mapPages() const { return mapPages_; }
  // The pages in the set, ascending.
  const std::vector<std::uint32_t>& pages() const { return pages_; }
  // The pages, taken out of the map, which is left listing none.
  std::vector<std::uint32_t> TakePages() { return std::exchange(pages_, {}); }
  std::uint64_t pagesPastEnd() const { return pagesPastEnd_; }
  bool Contains(std::uint32_t page) const;

 private:
  std::uint8_t kind_ = kUsageMapInline;
  RowPointer location_;
  std::uint32_t startPage_ = 0;
  std::vector<std::uint32_t> mapPages_;
  std::vector<std::uint32_t> pages_;
  std::uint64_t pagesPastEnd_ = 0;
};

}  // namespace jet
