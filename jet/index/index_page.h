// IndexPage: one Jet 4 index B-tree page (leaf 0x04 or intermediate 0x03)
// decoded from its raw bytes, with every entry's shared prefix restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/base/format.h"

namespace jet {

// Layout of a Jet 4 index page (header little-endian, entries big-endian).
inline constexpr std::size_t kIndexPageSize = 4096;
inline constexpr std::size_t kIndexFreeSpaceOffset = 2;
inline constexpr std::size_t kIndexTableDefOffset = 4;
inline constexpr std::size_t kIndexUnknown8Offset = 8;   // 4 bytes Access does not document
inline constexpr std::size_t kIndexPrevPageOffset = 12;
inline constexpr std::size_t kIndexNextPageOffset = 16;
inline constexpr std::size_t kIndexTailPageOffset = 20;
inline constexpr std::size_t kIndexPrefixLengthOffset = 24;
inline constexpr std::size_t kIndexUnknown26Offset = 26;  // a byte Access does not document
inline constexpr std::size_t kIndexEntryMaskOffset = 27;
inline constexpr std::size_t kIndexEntryMaskSize = 453;
inline constexpr std::size_t kIndexEntriesOffset = kIndexEntryMaskOffset + kIndexEntryMaskSize;
inline constexpr std::size_t kIndexEntryAreaSize = kIndexPageSize - kIndexEntriesOffset;

// One entry: the encoded key, the row it points at and, on intermediate
// pages, the child page whose entries are all at most this entry.
struct IndexEntry {
  std::vector<std::uint8_t> key;
  std::uint32_t dataPage = 0;   // 24 bits on disk
  std::uint8_t dataRow = 0;
  std::uint32_t childPage = 0;  // intermediate pages only

  // Raw bytes as stored with the prefix restored: key, row pointer, child.
  std::vector<std::uint8_t> Bytes(bool leaf) const;
  // The same bytes added at the end of `out`.
  void AppendBytes(bool leaf, std::vector<std::uint8_t>& out) const;
};

// Index order: key bytes (unsigned, a shorter prefix first), then the row
// pointer, so that equal keys of a non-unique index stay distinct.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b);

struct IndexPage {
  std::uint32_t pageNumber = 0;
  bool leaf = true;
  std::uint16_t freeSpace = 0;        // as recorded in the header
  std::uint32_t tableDefPage = 0;
  std::uint32_t prevPage = 0;         // siblings on the same level, 0 = none
  std::uint32_t nextPage = 0;
  std::uint32_t tailPage = 0;         // intermediate: the rightmost child, held by no entry
  std::uint16_t prefixLength = 0;     // bytes every entry shares with the first
  std::size_t usedBytes = 0;          // entry bytes stored on the page
  std::vector<IndexEntry> entries;

  // Free space the entries leave, which Access records in the header.
  std::size_t ExpectedFreeSpace() const { return kIndexEntryAreaSize - usedBytes; }
};

// Decodes an index page. Throws JetError(Corrupt, "index page on page N: ...")
// when the bytes cannot be an index page: wrong type or size, an entry mask
// running past the page, entries too short for their row pointer, or a shared
// prefix longer than the first entry.
IndexPage ParseIndexPage(std::span<const std::uint8_t> bytes, std::uint32_t pageNumber);

}  // namespace jet
