/*
 * Builds raw page images in memory; writing them to a file is left to the caller. For index pages,
 * entries are first encoded into one buffer, then measured with their common prefix removed, and
 * only then copied out, so the size estimate and the real page follow the same arithmetic. Usage
 * maps are written as bitmaps, either in a row or on a page of their own, and the header password
 * is masked with the creation date.
 */
#include "jet/page_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/utf.h"
#include "jet/data_page.h"
#include "jet/header.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

// Every entry's stored bytes one after another, and where each ends: one
// buffer for a page rather than one per entry.
struct EncodedEntries {
  std::vector<std::uint8_t> bytes;
  // ends[i] is the offset just past entry i, which is also where entry i + 1 begins.
  std::vector<std::size_t> ends;
  std::size_t size() const { return ends.size(); }
  // The span points into bytes, so it must not be kept across a later append.
  std::span<const std::uint8_t> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::span<const std::uint8_t>(bytes).subspan(begin, ends[i] - begin);
  }
};

// Comparing each entry with the first is enough, since a prefix common to all must be a prefix of
// the first. The length only shrinks as entries are visited.
std::size_t SharedPrefix(const EncodedEntries& all) {
  if (all.size() == 0) return 0;
  const std::span<const std::uint8_t> first = all[0];
  std::size_t shared = first.size();
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::span<const std::uint8_t> e = all[i];
    std::size_t n = 0;
    while (n < shared && n < e.size() && e[n] == first[n]) ++n;
    shared = n;
  }
  return shared;
}

// The leaf flag is passed on to each entry's encoding, so it must match the kind of page the
// entries are meant for.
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
  // Every entry but the first drops the prefix: entries of 10 and 12 bytes sharing 9 take 22 - 9 =
  // 13 bytes.
  return all.bytes.size() - (all.size() - 1) * prefix;
}

void SetBit(std::span<std::uint8_t> bitmap, std::uint64_t bit) {
  bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
}

}  // namespace

// Encodes all the entries on each call, so growing a page by asking again after every added entry
// repeats that work.
std::size_t IndexEntriesSize(std::span<const IndexEntry> entries, bool leaf) {
  return EncodedSize(Encode(entries, leaf));
}

bool BuildIndexPage(const IndexPageHeader& header, std::span<const IndexEntry> entries,
                    std::span<std::uint8_t, kPageSize> out) {
  const auto all = Encode(entries, header.leaf);
  const std::size_t used = EncodedSize(all);
  // Refused before out is touched, so the caller's buffer keeps its content. Past this point the
  // free space cannot go below zero.
  if (used > kIndexEntryAreaSize) return false;
  // Only a page of two or more entries has something to share.
  const std::size_t prefix = all.size() > 1 ? SharedPrefix(all) : 0;

  // The page is cleared first because the mask is built by setting bits only, and unused entry
  // space must not keep old bytes.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  out[0] = header.leaf ? kPageIndexLeaf : kPageIndexNode;
  out[1] = 0x01;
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
    // The first entry stays whole because a reader takes the shared prefix from it.
    const std::size_t skip = i == 0 ? 0 : prefix;
    const std::span<const std::uint8_t> entry = all[i];
    const std::size_t n = entry.size() - skip;
    std::memcpy(out.data() + kIndexEntriesOffset + at, entry.data() + skip, n);
    at += n;
    // The bit number is the offset just past the entry, counted from the start of the entry area.
    // Entries of 10 and 12 bytes with a prefix of 9 set bits 10 and 13.
    SetBit(mask, at);
  }
  return true;
}

// Pages must be ascending, as only the first and last are checked against the window. On false the
// row is untouched.
bool WriteInlineUsageMap(std::span<std::uint8_t> row, std::span<const std::uint32_t> pages,
                         std::uint32_t markFrom) {
  if (row.size() < kUsageMapBitmapOffset) return false;
  std::span<std::uint8_t> bitmap = row.subspan(kUsageMapBitmapOffset);
  const std::uint64_t capacity = std::uint64_t{bitmap.size()} * 8;
  std::uint32_t start = U32(row, kUsageMapStartPageOffset, "usage map");
  if (!pages.empty()) {
    const std::uint32_t first = pages.front(), last = pages.back();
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

// Clears the whole page, then lets LayDataPageRows place the two empty map rows.
void LayGlobalMapPage(std::span<std::uint8_t, kPageSize> page) {
  constexpr std::size_t kMapRowSize = kUsageMapBitmapOffset + 64;
  std::fill(page.begin(), page.end(), std::uint8_t{0});
  page[0] = kPageData;
  page[1] = 0x01;
  PutU32(page, kDataPageOwnerOffset, 1);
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
  // Widened to 64 bits before multiplying, so a high range number does not wrap.
  const std::uint64_t first = std::uint64_t{range} * kPagesPerMapPage;
  for (std::uint32_t p : pages) {
    if (p >= first && p < first + kPagesPerMapPage) SetBit(bitmap, p - first);
  }
  if (markFrom != kMarkNothing) {
    for (std::uint64_t bit = 0; bit < kPagesPerMapPage; ++bit) {
      // Bits at or past markFrom are set even when pages does not list them. If markFrom lies
      // before this range, the whole bitmap is set.
      if (first + bit >= markFrom) SetBit(bitmap, bit);
    }
  }
}

// Only the password field is changed. The creation date must be the one a reader will find in the
// same header, or the mask will not come off.
void WriteHeaderPassword(std::span<std::uint8_t, kPageSize> page0, double creationDate,
                         std::string_view password) {
  const std::u16string text = common::Utf8ToUtf16(password);
  // The limit counts UTF-16 units, so a character outside the basic plane uses two of them.
  if (text.size() > kHeaderPasswordLength / 2) {
    throw JetError(ErrorKind::BadConnectionString,
                   "a Jet 4 database password has at most 20 characters");
  }
  std::array<std::uint8_t, 4> mask{};
  // Converting a double outside the int32 range is undefined, so such a date, or one that is not
  // finite, leaves the mask at zero.
  if (std::isfinite(creationDate) && creationDate > -2147483648.0 && creationDate < 2147483648.0) {
    // The fraction (the time of day) is cut off. A date of 36526.5 gives 36526, or 0x8EAE, and the
    // mask AE 8E 00 00.
    auto whole = static_cast<std::uint32_t>(static_cast<std::int32_t>(creationDate));
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(whole >> (8 * i));
  }
  for (std::size_t i = 0; i < kHeaderPasswordLength; i += 2) {
    // Units past the end count as zero, so the field is filled to its full length and nothing of a
    // longer earlier password remains.
    const char16_t c = i / 2 < text.size() ? text[i / 2] : u'\0';
    // Low byte first. With the mask AE 8E 00 00, a leading 'A' (0x41) is stored as EF 8E.
    page0[kHeaderPasswordOffset + i] = static_cast<std::uint8_t>((c & 0xFF) ^ mask[i % 4]);
    page0[kHeaderPasswordOffset + i + 1] = static_cast<std::uint8_t>((c >> 8) ^ mask[(i + 1) % 4]);
  }
}

}  // namespace jet
