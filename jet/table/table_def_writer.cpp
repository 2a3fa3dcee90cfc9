// Writes a table definition from its model; the offsets are in table_def_format.h.
#include <algorithm>

#include "common/utf.h"
#include "jet/table/table_def.h"
#include "jet/table/table_def_format.h"

namespace jet {
namespace {

using namespace tabledef;

// Byte buffer that grows only at its end. SerializeTableDef reserves a block, fills its fields by
// offset, and can still patch the header once everything else is written.
class Out {
 public:
  std::vector<std::uint8_t> bytes;
  // Appends n zero bytes and returns the offset where they start. An offset stays valid when
  // resize reallocates, which a pointer would not; bytes that are never set afterwards stay zero.
  // Grow(0) just returns the current end.
  std::size_t Grow(std::size_t n) {
    const std::size_t at = bytes.size();
    bytes.resize(at + n, 0);
    return at;
  }
  void U16At(std::size_t at, std::uint16_t v) { PutU16(bytes, at, v); }
  void U32At(std::size_t at, std::uint32_t v) { PutU32(bytes, at, v); }
  void Name(const std::string& name) {
    const std::u16string text = common::Utf8ToUtf16(name);
    const std::size_t at = Grow(2 + 2 * text.size());
    // The prefix counts bytes, not UTF-16 units: "Id" has two units, so 4 is stored and the name
    // takes 6 bytes in all.
    U16At(at, static_cast<std::uint16_t>(2 * text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) U16At(at + 2 + 2 * i, static_cast<std::uint16_t>(text[i]));
  }
};

}  // namespace

// Sections are laid end to end with no tags or offsets of their own, so a section is found only by
// where the one before it ended. Their order is part of the format: header, row counts, column
// blocks, column names, real index blocks, logical index blocks, their names, usage maps, trailing
// bytes.
std::vector<std::uint8_t> SerializeTableDef(const TableDef& def) {
  Out out;
  out.Grow(kHeaderSize);
  out.bytes[0] = kPageTableDef;
  out.bytes[1] = 0x01;
  out.U32At(kUnknown12, def.unknown12);
  out.U32At(kRowCount, def.rowCount);
  out.U32At(kAutoNumber, def.autoNumber);
  std::copy(def.unknown24.begin(), def.unknown24.end(), out.bytes.begin() + kUnknown24);
  out.bytes[kTableType] = def.tableType;
  out.U16At(kMaxColumns, def.maxColumns);
  out.U16At(kVarColumnCount, def.varColumnCount);
  out.U16At(kColumnCount, static_cast<std::uint16_t>(def.columns.size()));
  out.U32At(kLogicalIndexCount, static_cast<std::uint32_t>(def.logicalIndexes.size()));
  out.U32At(kRealIndexCount, static_cast<std::uint32_t>(def.realIndexes.size()));
  out.U32At(kUsedPages, def.usedPages.raw());
  out.U32At(kFreePages, def.freePages.raw());

  for (const RealIndex& ri : def.realIndexes) {
    const std::size_t at = out.Grow(kRealIndexCountBlock);
    out.U32At(at + kCountUnknown0, ri.countUnknown0);
    out.U32At(at + kCountRows, ri.rowCount);
    out.U32At(at + kCountUnknown8, ri.countUnknown8);
  }

  // Columns go back in the order they were stored, not by number.
  std::vector<const Column*> stored;
  // Sorting pointers leaves def untouched and avoids copying the columns.
  for (const Column& c : def.columns) stored.push_back(&c);
  std::stable_sort(stored.begin(), stored.end(),
                   [](const Column* a, const Column* b) { return a->position < b->position; });
  for (const Column* c : stored) {
    const std::size_t at = out.Grow(kColumnBlock);
    out.bytes[at + kColumnType] = static_cast<std::uint8_t>(c->type);
    out.U32At(at + kColumnUnknown1, c->unknown1);
    out.U16At(at + kColumnNumber, c->number);
    out.U16At(at + kColumnVarIndex, c->varIndex);
    out.U16At(at + kColumnId, c->columnId);
    out.U16At(at + kColumnCodePageOrSort, c->codePageOrSort);
    out.U16At(at + kColumnUnknown13, c->unknown13);
    out.bytes[at + kColumnFlags] = c->flags;
    out.bytes[at + kColumnExtraFlags] = c->extraFlags;
    out.U32At(at + kColumnUnknown17, c->unknown17);
    out.U16At(at + kColumnFixedOffset, c->fixedOffset);
    out.U16At(at + kColumnLength, c->length);
  }
  // A stored name does not say which column it belongs to; it is matched to its block by order
  // alone, so this loop must walk the same sorted list as the one above.
  for (const Column* c : stored) out.Name(c->name);

  for (const RealIndex& ri : def.realIndexes) {
    // The slot loop below stops at kIndexColumnSlots, so without this check the extra columns
    // would be lost silently.
    if (ri.columns.size() > kIndexColumnSlots) {
      throw JetError(ErrorKind::NotImplemented, "an index has more than 10 columns");
    }
    const std::size_t at = out.Grow(kRealIndexBlock);
    out.U32At(at + kRealIndexUnknown0, ri.unknown0);
    // The index's columns take the first slots, and the remaining ones are marked unused. Unused
    // slots are still written, since the block has a fixed size.
    for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
      const std::size_t slot = at + kRealIndexSlots + kIndexSlotSize * k;
      std::uint8_t order = ri.slotOrder[k];
      if (k < ri.columns.size()) {
        out.U16At(slot, ri.columns[k].column);
        // Only bit 0 comes from the model's direction; the other bits of the kept order byte
        // survive. A kept 0x02 becomes 0x03 for an ascending column and stays 0x02 for a
        // descending one.
        order = static_cast<std::uint8_t>((order & ~0x01) | (ri.columns[k].ascending ? 0x01 : 0x00));
      } else {
        out.U16At(slot, kUnusedSlot);
      }
      out.bytes[slot + 2] = order;
    }
    out.U32At(at + kRealIndexUsedPages, ri.usedPagesRaw);
    out.U32At(at + kRealIndexFirstPage, ri.firstPage);
    out.U32At(at + kRealIndexUnknown42, ri.unknown42);
    out.bytes[at + kRealIndexFlags] = ri.flags;
    std::copy(ri.unknown47.begin(), ri.unknown47.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(at + kRealIndexUnknown47));
  }

  for (const LogicalIndex& li : def.logicalIndexes) {
    const std::size_t at = out.Grow(kLogicalIndexBlock);
    out.U32At(at + kLogicalUnknown0, li.unknown0);
    out.U32At(at + kLogicalNumber, li.number);
    out.U32At(at + kLogicalRealIndex, li.realIndex);
    out.bytes[at + kLogicalRelatedTableType] = li.relatedTableType;
    out.U32At(at + kLogicalRelatedIndex, li.relatedIndex);
    out.U32At(at + kLogicalRelatedTablePage, li.relatedTablePage);
    out.bytes[at + kLogicalCascadeUpdates] = li.cascadeUpdates;
    out.bytes[at + kLogicalCascadeDeletes] = li.cascadeDeletes;
    out.bytes[at + kLogicalType] = li.type;
    out.U32At(at + kLogicalUnknown24, li.unknown24);
  }
  // As with columns, the names come after the last block and in the same order as the blocks.
  for (const LogicalIndex& li : def.logicalIndexes) out.Name(li.name);

  for (const ColumnUsageMap& m : def.columnMaps) {
    const std::size_t at = out.Grow(kColumnUsageMapBlock);
    out.U16At(at, m.column);
    out.U32At(at + kColumnMapOwned, m.ownedPages.raw());
    out.U32At(at + kColumnMapFree, m.freePages.raw());
  }
  // The end marker is written only if the definition had one, so a list that ran out without it
  // goes back the same way.
  if (def.columnMapsEnded) out.U16At(out.Grow(2), kColumnUsageMapsEnd);
  const std::size_t at = out.Grow(def.trailing.size());
  std::copy(def.trailing.begin(), def.trailing.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(at));

  // Must come last: the total, header included, is known only once the last section is appended.
  out.U32At(kLength, static_cast<std::uint32_t>(out.bytes.size()));
  // bytes is a member of a local, which a plain return would copy; the move hands over the buffer.
  return std::move(out.bytes);
}

// The first page holds kPageSize bytes of the definition, a continuation page kContinuationHeader
// fewer. The division rounds up: one byte over kPageSize gives 2 pages, and so does kPageSize +
// perContinuation; one byte more gives 3.
std::size_t TableDefPagesNeeded(std::size_t size) {
  if (size <= kPageSize) return 1;
  const std::size_t perContinuation = kPageSize - kContinuationHeader;
  return 1 + (size - kPageSize + perContinuation - 1) / perContinuation;
}

// Cuts a serialized definition into linked pages. The caller allocates the page numbers first,
// exactly as many as TableDefPagesNeeded says. pageNumbers[0] is written nowhere, as a page names
// only its successor.
std::vector<std::array<std::uint8_t, kPageSize>> LayTableDefPages(std::span<const std::uint8_t> bytes,
                                                                  std::span<const std::uint32_t> pageNumbers) {
  const std::size_t needed = TableDefPagesNeeded(bytes.size());
  if (pageNumbers.size() != needed) {
    throw JetError(ErrorKind::NotImplemented, "a table definition of " + std::to_string(bytes.size()) +
                                                  " bytes needs " + std::to_string(needed) + " pages, not " +
                                                  std::to_string(pageNumbers.size()));
  }
  std::vector<std::array<std::uint8_t, kPageSize>> pages(needed);
  std::size_t from = 0;
  for (std::size_t i = 0; i < needed; ++i) {
    auto& page = pages[i];
    page.fill(0);
    // The serialized bytes already begin with the first page's header, so only later pages leave
    // room for one.
    const std::size_t header = i == 0 ? 0 : kContinuationHeader;
    const std::size_t n = std::min(kPageSize - header, bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, page.begin() + static_cast<std::ptrdiff_t>(header));
    from += n;
    page[0] = kPageTableDef;
    page[1] = 0x01;
    const std::size_t used = header + n;
    // Pages before the last are full and get 0. The comparison comes before the subtraction
    // because the unsigned result would wrap on a nearly full page.
    PutU16(page, kFreeSpace,
           static_cast<std::uint16_t>(used + kFreeSpaceReserve >= kPageSize ? 0 : kPageSize - kFreeSpaceReserve - used));
    // Replaces whatever the serialized header held here on the first page; 0 ends the chain.
    PutU32(page, kNextPage, i + 1 < needed ? pageNumbers[i + 1] : 0);
  }
  return pages;
}

}  // namespace jet
