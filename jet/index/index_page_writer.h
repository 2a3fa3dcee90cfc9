// Builds index pages as Access lays them out, for the compaction and the
// repair's rebuilt indexes.
#pragma once

#include <cstdint>
#include <span>

#include "jet/index/index_page.h"
#include "jet/file/page_file.h"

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

}  // namespace jet
