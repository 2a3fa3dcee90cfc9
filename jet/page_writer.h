// PageWriter: builds the raw bytes of pages and rows the compactor writes (index pages, usage maps, the header).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jet/index_page.h"
#include "jet/page_file.h"

namespace jet {

// What an index page says about itself besides its entries.
struct IndexPageHeader {
  bool leaf = true;
  std::uint32_t tableDefPage = 0;
  std::uint32_t prevPage = 0;
  std::uint32_t nextPage = 0;
  std::uint32_t tailPage = 0;
  // Bytes 8-11 and 26 carry values Access does not document; kept as found.
  std::uint32_t unknown8 = 0;
  std::uint8_t unknown26 = 0;
};

// Lays out an index page as Access does: the entries (in index order) after
// the entry mask, the first whole and every later one without the prefix all
// share, a mask bit at the end of each entry, and the free space recorded.
// Returns false when the entries do not fit one page.
bool BuildIndexPage(const IndexPageHeader& header, std::span<const IndexEntry> entries,
                    std::span<std::uint8_t, kPageSize> out);

// Bytes of entries on one page (with the shared prefix taken out), to decide
// where a rebuilt level breaks to its next page.
std::size_t IndexEntriesSize(std::span<const IndexEntry> entries, bool leaf);

// No page is marked past the end: a map of pages in use, not of free ones.
inline constexpr std::uint32_t kMarkNothing = UINT32_MAX;

// Rewrites the bitmap of an inline usage map row in place: pages (ascending)
// become set bits from a start page chosen so that all fit (an empty map
// keeps its start, whatever it is), and every bit from page markFrom on is
// set (the global map marks the pages past the end of the file as free).
// Returns false when the pages span more than the row holds.
bool WriteInlineUsageMap(std::span<std::uint8_t> row, std::span<const std::uint32_t> pages,
                         std::uint32_t markFrom = kMarkNothing);

// Page 1 as Access lays it in a new file: a data page (owner field 1)
// holding two inline usage maps of 64 bitmap bytes from page 0, listing no
// page: the global map (row 0) and the second map (row 1).
void LayGlobalMapPage(std::span<std::uint8_t, kPageSize> page);

// Rewrites the bitmap of one reference map page (type 0x05) for range
// `range` of the map: the pages of that range become set bits.
void WriteUsageMapPage(std::span<std::uint8_t, kPageSize> page, std::uint32_t range,
                       std::span<const std::uint32_t> pages, std::uint32_t markFrom = kMarkNothing);

// Stores a database password in an unmasked header page (UTF-8 in; Jet keeps
// UTF-16, at most 20 characters, XORed with the creation date). Throws
// JetError(BadConnectionString) for a password that Jet cannot hold.
void WriteHeaderPassword(std::span<std::uint8_t, kPageSize> page0, double creationDate,
                         std::string_view password);

}  // namespace jet
