/*
 * Turns a raw index page into entries and entries back into bytes. ParseIndexPage checks the page
 * size and type, then follows the entry mask, puts back the prefix that later entries leave out,
 * and hands each restored entry to DecodeEntry to be split into key and pointers. AppendBytes
 * writes the layout that DecodeEntry reads, so the two must stay in step. Damage found on the way
 * is thrown as a Corrupt error that names the page.
 */
#include "jet/index/index_page.h"

#include <algorithm>
#include <string>

#include "jet/base/jet_error.h"

namespace jet {
namespace {

// Does no bounds check of its own; ParseIndexPage verifies the page size before the first call.
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

[[noreturn]] void Fail(std::uint32_t page, const std::string& what) {
  throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(page) + ": " + what);
}

// Splits the restored bytes of one entry into key, row pointer and child.
IndexEntry DecodeEntry(const std::vector<std::uint8_t>& bytes, bool leaf) {
  // The pointers have a fixed size at the end of the entry, and whatever precedes them is the key.
  // The caller must have made sure that the entry is at least this long, or the subtraction below
  // would wrap.
  const std::size_t trailer = leaf ? 4 : 8;
  const std::size_t keyLength = bytes.size() - trailer;
  IndexEntry entry;
  entry.key.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keyLength));
  const std::uint8_t* p = bytes.data() + keyLength;
  // Pointers inside entries are big-endian, unlike the little-endian page header fields: 00 01 02
  // 05 means page 258, row 5.
  entry.dataPage = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
  entry.dataRow = p[3];
  if (!leaf) {
    entry.childPage = (static_cast<std::uint32_t>(p[4]) << 24) | (static_cast<std::uint32_t>(p[5]) << 16) |
                      (static_cast<std::uint32_t>(p[6]) << 8) | p[7];
  }
  return entry;
}

}  // namespace

std::vector<std::uint8_t> IndexEntry::Bytes(bool leaf) const {
  std::vector<std::uint8_t> out;
  out.reserve(key.size() + (leaf ? 4 : 8));
  AppendBytes(leaf, out);
  return out;
}

void IndexEntry::AppendBytes(bool leaf, std::vector<std::uint8_t>& out) const {
  out.insert(out.end(), key.begin(), key.end());
  // Only the low 24 bits of the data page number are stored.
  out.push_back(static_cast<std::uint8_t>(dataPage >> 16));
  out.push_back(static_cast<std::uint8_t>(dataPage >> 8));
  out.push_back(static_cast<std::uint8_t>(dataPage));
  out.push_back(dataRow);
  if (!leaf) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(childPage >> shift));
  }
}

// Orders by key as unsigned bytes, a key that is a prefix of another coming first, then by data
// page and row so that equal keys still have a fixed order. The child page takes no part.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b) {
  const auto keyOrder = std::lexicographical_compare_three_way(a.key.begin(), a.key.end(),
                                                                b.key.begin(), b.key.end());
  if (keyOrder < 0) return -1;
  if (keyOrder > 0) return 1;
  if (a.dataPage != b.dataPage) return a.dataPage < b.dataPage ? -1 : 1;
  if (a.dataRow != b.dataRow) return a.dataRow < b.dataRow ? -1 : 1;
  return 0;
}

IndexPage ParseIndexPage(std::span<const std::uint8_t> bytes, std::uint32_t pageNumber) {
  if (bytes.size() != kIndexPageSize) {
    Fail(pageNumber, "page is " + std::to_string(bytes.size()) + " bytes, not " +
                         std::to_string(kIndexPageSize));
  }
  IndexPage page;
  page.pageNumber = pageNumber;
  if (bytes[0] == kPageIndexLeaf) {
    page.leaf = true;
  } else if (bytes[0] == kPageIndexNode) {
    page.leaf = false;
  } else {
    Fail(pageNumber, "page type " + std::to_string(bytes[0]) + " is not an index page");
  }
  page.freeSpace = ReadU16(bytes, kIndexFreeSpaceOffset);
  page.tableDefPage = ReadU32(bytes, kIndexTableDefOffset);
  page.prevPage = ReadU32(bytes, kIndexPrevPageOffset);
  page.nextPage = ReadU32(bytes, kIndexNextPageOffset);
  page.tailPage = ReadU32(bytes, kIndexTailPageOffset);
  page.prefixLength = ReadU16(bytes, kIndexPrefixLengthOffset);

  const std::size_t trailer = page.leaf ? 4 : 8;
  std::vector<std::uint8_t> prefix;
  std::size_t start = 0;  // offset of the current entry within the entry area
  // Each set bit marks where an entry ends; the mask is fixed-size, so this
  // loop is bounded by its bit count whatever the page says.
  for (std::size_t bit = 0; bit < kIndexEntryMaskSize * 8; ++bit) {
    if ((bytes[kIndexEntryMaskOffset + bit / 8] & (1u << (bit % 8))) == 0) continue;
    // A bit's number is the offset just past its entry, so a value equal to the area size is still
    // valid.
    if (bit > kIndexEntryAreaSize) {
      Fail(pageNumber, "entry mask marks an entry ending at byte " + std::to_string(bit) +
                           ", past the end of the page");
    }
    // Entries lie end to end, each starting where the previous one ended. With bits 12 and 20 set
    // and a prefix of 5, the first entry has 12 bytes; the second stores 8 and is restored to 13.
    const std::size_t stored = bit - start;
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(kIndexEntriesOffset + start);
    std::vector<std::uint8_t> full;
    if (page.entries.empty()) {
      full.assign(first, first + static_cast<std::ptrdiff_t>(stored));
      if (page.prefixLength > full.size()) {
        Fail(pageNumber, "shared prefix of " + std::to_string(page.prefixLength) +
                             " bytes is longer than the first entry (" + std::to_string(full.size()) + ")");
      }
      // The prefix is taken from the first entry, the only one stored whole, so its length has to
      // be checked against that entry first.
      prefix.assign(full.begin(), full.begin() + page.prefixLength);
    } else {
      full.reserve(prefix.size() + stored);
      full = prefix;
      full.insert(full.end(), first, first + static_cast<std::ptrdiff_t>(stored));
    }
    // Checked on the restored length, since the stored part alone may be shorter than the pointers
    // when the prefix reaches into them.
    if (full.size() < trailer) {
      Fail(pageNumber, "entry " + std::to_string(page.entries.size()) + " is " +
                           std::to_string(full.size()) + " bytes, too short for its " +
                           (page.leaf ? "row pointer" : "row and child pointers"));
    }
    page.entries.push_back(DecodeEntry(full, page.leaf));
    start = bit;
  }
  // The end of the last entry, or 0 when no mask bit is set.
  page.usedBytes = start;
  return page;
}

}  // namespace jet
