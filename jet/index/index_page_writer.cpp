/*
 * Turns a run of index entries into the bytes of one index page, or only measures the space they
 * would take. Both paths first encode the entries into one buffer, find the prefix common to them
 * and count it once, so a size measured ahead agrees with what the page builder accepts. The
 * builder leaves the output untouched when the entries do not fit.
 */
#include "jet/index/index_page_writer.h"

#include <vector>

namespace jet {
namespace {


// Every entry's stored bytes one after another, and where each ends: one
// buffer for a page rather than one per entry.
struct EncodedEntries {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> ends;
  std::size_t size() const { return ends.size(); }
  std::span<const std::uint8_t> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::span<const std::uint8_t>(bytes).subspan(begin, ends[i] - begin);
  }
};

std::size_t SharedPrefix(const EncodedEntries& all) {
  if (all.size() == 0) return 0;
  const std::span<const std::uint8_t> first = all[0];
  std::size_t shared = first.size();
  // The candidate starts as the whole first entry and can only shrink, so it ends as what every
  // entry has in common and never exceeds the shortest one.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::span<const std::uint8_t> e = all[i];
    std::size_t n = 0;
    while (n < shared && n < e.size() && e[n] == first[n]) ++n;
    shared = n;
  }
  return shared;
}

EncodedEntries Encode(std::span<const IndexEntry> entries, bool leaf) {
  EncodedEntries out;
  out.ends.reserve(entries.size());
  for (const IndexEntry& e : entries) {
    e.AppendBytes(leaf, out.bytes);
    out.ends.push_back(out.bytes.size());
  }
  return out;
}

std::size_t EncodedSize(const EncodedEntries& all) {
  if (all.size() == 0) return 0;
  // A single entry is stored whole and shares nothing.
  const std::size_t prefix = all.size() > 1 ? SharedPrefix(all) : 0;
  // The first entry keeps the prefix and each later one drops it: three entries of 10 bytes
  // sharing 4 take 30 - 2 * 4 = 22.
  return all.bytes.size() - (all.size() - 1) * prefix;
}

void SetBit(std::span<std::uint8_t> bitmap, std::uint64_t bit) {
  bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
}

}  // namespace

std::size_t IndexEntriesSize(std::span<const IndexEntry> entries, bool leaf) {
  return EncodedSize(Encode(entries, leaf));
}

bool BuildIndexPage(const IndexPageHeader& header, std::span<const IndexEntry> entries,
                    std::span<std::uint8_t, kPageSize> out) {
  const auto all = Encode(entries, header.leaf);
  const std::size_t used = EncodedSize(all);
  if (used > kIndexEntryAreaSize) return false;
  // Only a page of two or more entries has something to share.
  const std::size_t prefix = all.size() > 1 ? SharedPrefix(all) : 0;

  std::fill(out.begin(), out.end(), std::uint8_t{0});
  out[0] = header.leaf ? kPageIndexLeaf : kPageIndexNode;
  out[1] = 0x01;
  // The size check above keeps this difference from wrapping below zero.
  PutU16(out, kIndexFreeSpaceOffset, static_cast<std::uint16_t>(kIndexEntryAreaSize - used));
  PutU32(out, kIndexTableDefOffset, header.tableDefPage);
  PutU32(out, kIndexUnknown8Offset, header.unknown8);
  PutU32(out, kIndexPrevPageOffset, header.prevPage);
  PutU32(out, kIndexNextPageOffset, header.nextPage);
  PutU32(out, kIndexTailPageOffset, header.tailPage);
  PutU16(out, kIndexPrefixLengthOffset, static_cast<std::uint16_t>(prefix));
  out[kIndexUnknown26Offset] = header.unknown26;

  std::span<std::uint8_t> mask = std::span<std::uint8_t>(out).subspan(kIndexEntryMaskOffset, kIndexEntryMaskSize);
  std::size_t at = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t skip = i == 0 ? 0 : prefix;
    const std::span<const std::uint8_t> entry = all[i];
    const std::size_t n = entry.size() - skip;
    std::memcpy(out.data() + kIndexEntriesOffset + at, entry.data() + skip, n);
    at += n;
    // The bit is the offset just past the entry, counted from the start of the entry area: stored
    // lengths 10 and 6 set bits 10 and 16. A full area of 3616 bytes sets bit 3616, in the last of
    // the 453 mask bytes.
    SetBit(mask, at);
  }
  return true;
}

}  // namespace jet
