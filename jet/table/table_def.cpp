/*
 * Turns the stored pages of a table definition into a TableDef. ReadTableDef follows the chain of
 * pages, joins their bytes into one run and hands it to ParseTableDef, which takes the header from
 * fixed offsets and the rest with one cursor, `pos`. The sections carry no offsets of their own,
 * so each is found only by having stepped over the one before it; their order here is the stored
 * order. Parsing ends by sorting the columns by number, the order in which PositionOf and the row
 * code see them.
 */
#include "jet/table/table_def.h"

#include "common/utf.h"
#include "jet/table/table_def_format.h"

#include <algorithm>
#include <unordered_set>

namespace jet {
namespace {

using namespace tabledef;

constexpr std::size_t kMaxTableDefPages = 64;

// The length before the name counts bytes, not characters, and each pair of bytes is one UTF-16
// unit, low byte first: a length of 6 gives three units and moves `pos` on by 8. An odd last byte
// gives no unit but is still stepped over, so the next name is read from the right place.
std::string ReadName(Bytes b, std::size_t& pos, const std::string& where) {
  std::uint16_t len = U16(b, pos, where);
  RequireRange(b, pos + 2, len, where);
  std::u16string name;
  for (std::size_t i = 0; i + 1 < len; i += 2) {
    name.push_back(static_cast<char16_t>(b[pos + 2 + i] | (b[pos + 3 + i] << 8)));
  }
  pos += 2 + len;
  return common::Utf16ToUtf8(name);
}

}  // namespace

std::string ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean: return "boolean";
    case ColumnType::Byte: return "byte";
    case ColumnType::Int: return "int";
    case ColumnType::Long: return "long";
    case ColumnType::Money: return "currency";
    case ColumnType::Float: return "float";
    case ColumnType::Double: return "double";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::Binary: return "binary";
    case ColumnType::Text: return "text";
    case ColumnType::Ole: return "ole";
    case ColumnType::Memo: return "memo";
    case ColumnType::Guid: return "guid";
    case ColumnType::Numeric: return "numeric";
    case ColumnType::Complex: return "complex";
  }
  // Reached by codes that have no enumerator: ParseTableDef casts whatever byte is stored, so a
  // column of type 0x11 comes here.
  return "unknown";
}

TableDef ReadTableDef(PageFile& file, std::uint32_t page) {
  const std::string where = "table definition on page " + std::to_string(page);
  std::vector<std::uint32_t> pages;
  std::vector<std::uint8_t> bytes;
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t next = page;
  while (next != 0) {
    // Access's largest definitions (255 columns, 32 indexes) take a few pages;
    // the cap keeps a forged chain from making us assemble the whole file.
    if (pages.size() >= kMaxTableDefPages) {
      throw JetError(ErrorKind::Corrupt, where + ": continuation chain longer than " +
                                             std::to_string(kMaxTableDefPages) + " pages");
    }
    // A page met twice would lead round the same pages again; this names the page where the loop
    // closes instead of running on to the page cap.
    if (!seen.insert(next).second) {
      throw JetError(ErrorKind::Corrupt, where + ": continuation chain loops at page " + std::to_string(next));
    }
    PageRef p = file.Read(next);
    if (p->bytes[0] != kPageTableDef) {
      throw JetError(ErrorKind::Corrupt, where + ": page " + std::to_string(next) + " has type " +
                                             std::to_string(p->bytes[0]) + ", not a table definition");
    }
    pages.push_back(next);
    // `bytes` is empty only for the first page, which is kept whole so that the header offsets
    // count from 0. Later pages lose their 8-byte header, so a field split between two pages
    // becomes contiguous: two 4096-byte pages give 4096 + 4088 = 8184 bytes.
    std::size_t from = bytes.empty() ? 0 : kContinuationHeader;
    bytes.insert(bytes.end(), p->bytes.begin() + static_cast<std::ptrdiff_t>(from), p->bytes.end());
    // Taken from this page, not from `bytes`, where the headers of continuation pages are missing.
    next = U32(p->view(), kNextPage, where);
  }
  TableDef def = ParseTableDef(std::move(bytes), where);
  def.page = page;
  def.pages = std::move(pages);
  return def;
}

TableDef ParseTableDef(std::vector<std::uint8_t> bytes, const std::string& where) {
  TableDef def;
  def.bytes = std::move(bytes);
  // `b` looks into def.bytes, so that vector must not grow or be replaced while parsing goes on.
  Bytes b(def.bytes);
  def.length = U32(b, kLength, where);
  def.unknown12 = U32(b, kUnknown12, where);
  RequireRange(b, kUnknown24, def.unknown24.size(), where);
  std::copy_n(b.begin() + kUnknown24, def.unknown24.size(), def.unknown24.begin());
  def.rowCount = U32(b, kRowCount, where);
  def.autoNumber = U32(b, kAutoNumber, where);
  def.tableType = U8(b, kTableType, where);
  def.maxColumns = U16(b, kMaxColumns, where);
  def.varColumnCount = U16(b, kVarColumnCount, where);
  std::uint16_t columnCount = U16(b, kColumnCount, where);
  std::uint32_t logicalCount = U32(b, kLogicalIndexCount, where);
  std::uint32_t realCount = U32(b, kRealIndexCount, where);
  def.usedPages = RowPointer::FromRaw(U32(b, kUsedPages, where));
  def.freePages = RowPointer::FromRaw(U32(b, kFreePages, where));
  // Each count is bounded by the bytes it needs, so no count can make us allocate past the definition.
  if (std::uint64_t{realCount} * kRealIndexCountBlock > b.size() ||
      std::uint64_t{logicalCount} * kLogicalIndexBlock > b.size() ||
      std::uint64_t{columnCount} * kColumnBlock > b.size()) {
    throw JetError(ErrorKind::Corrupt, where + ": column or index counts do not fit the definition");
  }

  std::size_t pos = kHeaderSize;
  // A real index is stored in two places: its counts here, before the columns, and its slots and
  // pages after the column names. The vector gets its size now and the later loop fills in the
  // same elements.
  def.realIndexes.resize(realCount);
  for (auto& ri : def.realIndexes) {
    ri.countUnknown0 = U32(b, pos + kCountUnknown0, where);
    ri.rowCount = U32(b, pos + kCountRows, where);
    ri.countUnknown8 = U32(b, pos + kCountUnknown8, where);
    pos += kRealIndexCountBlock;
  }

  def.columns.resize(columnCount);
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    Column& c = def.columns[i];
    // The sort at the end reorders the columns, so the stored place is noted here.
    c.position = static_cast<std::uint16_t>(i);
    RequireRange(b, pos, kColumnBlock, where);
    c.type = static_cast<ColumnType>(b[pos + kColumnType]);
    c.unknown1 = U32(b, pos + kColumnUnknown1, where);
    c.number = U16(b, pos + kColumnNumber, where);
    c.varIndex = U16(b, pos + kColumnVarIndex, where);
    c.columnId = U16(b, pos + kColumnId, where);
    c.codePageOrSort = U16(b, pos + kColumnCodePageOrSort, where);
    // The same two bytes as codePageOrSort, read singly: 0x12 0x04 is the word 0x0412, or
    // precision 18 and scale 4. The column's type decides which reading counts.
    c.precision = b[pos + kColumnCodePageOrSort];
    c.scale = b[pos + kColumnCodePageOrSort + 1];
    c.unknown13 = U16(b, pos + kColumnUnknown13, where);
    c.flags = b[pos + kColumnFlags];
    c.extraFlags = b[pos + kColumnExtraFlags];
    c.unknown17 = U32(b, pos + kColumnUnknown17, where);
    c.fixedOffset = U16(b, pos + kColumnFixedOffset, where);
    c.length = U16(b, pos + kColumnLength, where);
    pos += kColumnBlock;
  }
  // The names follow all the column blocks in the same stored order, so they must be handed out
  // before the columns are sorted.
  for (auto& c : def.columns) c.name = ReadName(b, pos, where);

  for (auto& ri : def.realIndexes) {
    RequireRange(b, pos, kRealIndexBlock, where);
    ri.unknown0 = U32(b, pos + kRealIndexUnknown0, where);
    for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
      // Slot 2, for example, starts at pos + 4 + 3 * 2 = pos + 10: two bytes of column number,
      // then the order byte.
      const std::size_t slot = pos + kRealIndexSlots + kIndexSlotSize * k;
      std::uint16_t col = U16(b, slot, where);
      ri.slotOrder[k] = b[slot + 2];
      // Access fills the slots from the first; the writer does the same.
      if (col == kUnusedSlot) continue;
      ri.columns.push_back({col, (b[slot + 2] & 0x01) != 0});  // 0x00: descending
    }
    ri.usedPagesRaw = U32(b, pos + kRealIndexUsedPages, where);
    ri.firstPage = U32(b, pos + kRealIndexFirstPage, where);
    ri.unknown42 = U32(b, pos + kRealIndexUnknown42, where);
    ri.flags = b[pos + kRealIndexFlags];
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(pos + kRealIndexUnknown47), ri.unknown47.size(),
                ri.unknown47.begin());
    pos += kRealIndexBlock;
  }

  def.logicalIndexes.resize(logicalCount);
  for (auto& li : def.logicalIndexes) {
    RequireRange(b, pos, kLogicalIndexBlock, where);
    li.unknown0 = U32(b, pos + kLogicalUnknown0, where);
    li.number = U32(b, pos + kLogicalNumber, where);
    li.realIndex = U32(b, pos + kLogicalRealIndex, where);
    li.relatedTableType = b[pos + kLogicalRelatedTableType];
    li.relatedIndex = U32(b, pos + kLogicalRelatedIndex, where);
    li.relatedTablePage = U32(b, pos + kLogicalRelatedTablePage, where);
    li.cascadeUpdates = b[pos + kLogicalCascadeUpdates];
    li.cascadeDeletes = b[pos + kLogicalCascadeDeletes];
    li.type = b[pos + kLogicalType];
    li.unknown24 = U32(b, pos + kLogicalUnknown24, where);
    // realIndex is a place in def.realIndexes, so past this check it can be used as a subscript.
    // With no real indexes, any logical index is refused.
    if (li.realIndex >= realCount) {
      throw JetError(ErrorKind::Corrupt, where + ": index " + std::to_string(li.number) +
                                             " refers to missing index data " + std::to_string(li.realIndex));
    }
    pos += kLogicalIndexBlock;
  }
  for (auto& li : def.logicalIndexes) li.name = ReadName(b, pos, where);

  // The list runs to its end marker or to the definition's end; a length
  // that overstates the pages is bounded by them (the checker reports it).
  const std::size_t end = std::min<std::size_t>(def.length, b.size());
  // Two bytes are enough for the end marker, while an entry takes ten, so the marker is looked for
  // before the entry's full size is required. Where `length` is less than what was already parsed,
  // `pos` starts past `end` and no maps are read.
  while (pos + 2 <= end) {
    const std::uint16_t column = U16(b, pos, where);
    if (column == kColumnUsageMapsEnd) {
      def.columnMapsEnded = true;
      pos += 2;
      break;
    }
    // A cut-off entry is left unread with `pos` at its start: with 7 bytes left and no marker, all
    // 7 go to `trailing` and columnMapsEnded stays false.
    if (pos + kColumnUsageMapBlock > end) break;
    def.columnMaps.push_back({column, RowPointer::FromRaw(U32(b, pos + kColumnMapOwned, where)),
                              RowPointer::FromRaw(U32(b, pos + kColumnMapFree, where))});
    pos += kColumnUsageMapBlock;
  }
  if (pos < end) {
    def.trailing.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // Stable, so columns that share a number keep their stored order and PositionOf finds the first
  // stored of them. TableDefCountProblems reports such a pair.
  std::stable_sort(def.columns.begin(), def.columns.end(),
                   [](const Column& a, const Column& c) { return a.number < c.number; });
  return def;
}

// Searches because a number is not a subscript: deleted columns leave gaps, so with columns 0, 1
// and 3 left, number 3 is at place 2. Callers must compare the result with columns.size() before
// using it.
std::size_t TableDef::PositionOf(std::uint16_t number) const {
  std::size_t c = 0;
  while (c < columns.size() && columns[c].number != number) ++c;
  return c;
}

std::size_t ValueWidth(ColumnType type) {
  switch (type) {
    case ColumnType::Byte: return 1;
    case ColumnType::Int: return 2;
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::Float: return 4;
    case ColumnType::Money:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    // Also covers Boolean and codes without an enumerator. AccessColumnLength takes 0 to mean that
    // the stored length stands.
    default: return 0;
  }
}

}  // namespace jet
