// The file's bounds: its size and header, the pages past the last one a
// structure uses, and the pages no structure reaches.
#include "jet/check/checker_work.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/format.h"

namespace jet::check_work {

bool Checker::CheckHeader() {
  if (file_.fileSize() % kPageSize != 0) {
    Add("header", 0, "file size " + std::to_string(file_.fileSize()) + " is not a whole number of " +
                         std::to_string(kPageSize) + "-byte pages");
  }
  if (pageCount_ <= kCatalogPage) {
    Add("header", 0, "file has " + std::to_string(pageCount_) + " pages, too few for a catalog");
    return false;
  }
  Claim(0, "the header", "header");
  return true;
}

// True for a page that Access could not have written: all zeros as
// stored, or a page header that names no kind of page. Access writes
// types 1 to 5, then 1 at offset 1; the free pages of its files also show
// types 8 and 9 (9 on emptied long-value pages).
bool Checker::IsForeignPage(std::uint32_t number) {
  std::array<std::uint8_t, kPageSize> raw;
  file_.ReadRaw(number, raw);
  if (std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; })) return true;
  const Page& page = *file_.Read(number);
  const std::uint8_t type = page.bytes[0];
  const bool known = (type >= kPageData && type <= kPageUsageMap) || type == 0x08 || type == 0x09;
  return !known || page.bytes[1] != 0x01;
}

// Access grows a file in steps and leaves what it has not used yet, and
// what it freed, at the end: its global map calls those pages free,
// whatever they hold (zeros, old pages), so they are no finding. A page
// after the last one a structure uses that the map does not call free,
// and that is no database page at all, was added by something else (a
// copy gone wrong, a tool that padded the file).
void Checker::CheckFileEnd(const UsageMap* freePages) {
  std::uint32_t end = pageCount_;
  while (end > 0 && owner_[end - 1] == 0) --end;
  std::uint32_t held = 0;
  std::uint32_t foreign = 0;
  for (std::uint32_t page = end; page < pageCount_; ++page) {
    if (freePages != nullptr && freePages->Contains(page)) continue;
    ++held;
    foreign += IsForeignPage(page) ? 1 : 0;
  }
  if (foreign > 0) {
    Add("database", end, "the file ends in " + std::to_string(held) +
                             " pages that no structure uses and the global usage map does not call free, " +
                             std::to_string(foreign) + " of them no database page at all");
  }
}

// Every page is reached by a structure or called free by the global map.
// Access leaves pages unreached; strict checking holds a file to none.
void Checker::CountUnreachedPages(const UsageMap* freePages) {
  std::vector<bool> reached(pageCount_, false);
  for (std::uint32_t page = 0; page < pageCount_; ++page) reached[page] = owner_[page] != 0;
  if (freePages != nullptr) {
    for (std::uint32_t page : freePages->pages()) reached[page] = true;
  }
  for (std::uint32_t page = 0; page < pageCount_;) {
    if (reached[page]) {
      ++page;
      continue;
    }
    std::uint32_t end = page;
    while (end < pageCount_ && !reached[end]) ++end;
    report_.unreachedPages += end - page;
    if (options_.strict) {
      Add("database", page, end - page == 1 ? "no structure reaches the page"
                                            : "no structure reaches pages " + std::to_string(page) + " to " +
                                                  std::to_string(end - 1));
    }
    page = end;
  }
}

}  // namespace jet::check_work
