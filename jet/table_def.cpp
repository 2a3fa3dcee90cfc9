/*
 * Reads a table definition by joining the bytes of its page chain and decoding them in one forward
 * pass. Fixed header fields come first; after them a single cursor, pos, moves through the
 * sections, each beginning where the last one ended. A wrong step in one section would therefore
 * misplace all later ones. Broken chains, impossible counts and dangling index references raise a
 * Corrupt error.
 */
#include "jet/table_def.h"

#include <algorithm>
#include <unordered_set>

namespace jet {
namespace {

constexpr std::size_t kNextPageOffset = 4;
constexpr std::size_t kContinuationHeader = 8;
constexpr std::size_t kRealIndexCountBlock = 12;
constexpr std::size_t kColumnBlock = 25;
constexpr std::size_t kRealIndexBlock = 52;
constexpr std::size_t kLogicalIndexBlock = 28;
constexpr std::size_t kIndexColumnSlots = 10;
constexpr std::size_t kColumnUsageMapBlock = 10;
constexpr std::size_t kMaxTableDefPages = 64;

// Reads a name at pos and moves pos past it, so successive calls walk a list of names. The stored
// length is in bytes.
std::string ReadName(Bytes b, std::size_t& pos, const std::string& where) {
  std::uint16_t len = U16(b, pos, where);
  RequireRange(b, pos + 2, len, where);
  std::u16string name;
  // An odd length leaves its last byte out of the name, but pos still moves over it.
  for (std::size_t i = 0; i + 1 < len; i += 2) {
    name.push_back(static_cast<char16_t>(b[pos + 2 + i] | (b[pos + 3 + i] << 8)));
  }
  pos += 2 + len;
  return Utf16ToUtf8(name);
}

}  // namespace

// ReadTableDef casts the type from a raw byte without checking it, so values outside the enum do
// occur and end up at "unknown".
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
  return "unknown";
}

TableDef ReadTableDef(PageFile& file, std::uint32_t page) {
  const std::string where = "table definition on page " + std::to_string(page);
  TableDef def;
  def.page = page;
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t next = page;
  while (next != 0) {
    // Access's largest definitions (255 columns, 32 indexes) take a few pages;
    // the cap keeps a forged chain from making us assemble the whole file.
    if (def.pages.size() >= kMaxTableDefPages) {
      throw JetError(ErrorKind::Corrupt, where + ": continuation chain longer than " +
                                             std::to_string(kMaxTableDefPages) + " pages");
    }
    // insert reports false for a page already visited, so a loop is named as such at its first
    // repeat.
    if (!seen.insert(next).second) {
      throw JetError(ErrorKind::Corrupt, where + ": continuation chain loops at page " + std::to_string(next));
    }
    PageRef p = file.Read(next);
    if (p->bytes[0] != kPageTableDef) {
      throw JetError(ErrorKind::Corrupt, where + ": page " + std::to_string(next) + " has type " +
                                             std::to_string(p->bytes[0]) + ", not a table definition");
    }
    def.pages.push_back(next);
    // The first page keeps its header, so the fixed offsets below count from the start of that
    // page. Later pages lose their first 8 bytes, which makes the contents run on without a gap.
    std::size_t from = def.bytes.empty() ? 0 : kContinuationHeader;
    def.bytes.insert(def.bytes.end(), p->bytes.begin() + static_cast<std::ptrdiff_t>(from), p->bytes.end());
    next = U32(p->view(), kNextPageOffset, where);
  }

  Bytes b(def.bytes);
  def.length = U32(b, 8, where);
  def.unknown12 = U32(b, 12, where);
  // copy_n checks nothing, so the range has to be established first.
  RequireRange(b, 24, def.unknown24.size(), where);
  std::copy_n(b.begin() + 24, def.unknown24.size(), def.unknown24.begin());
  def.rowCount = U32(b, 16, where);
  def.autoNumber = U32(b, 20, where);
  def.tableType = U8(b, 40, where);
  def.maxColumns = U16(b, 41, where);
  def.varColumnCount = U16(b, 43, where);
  std::uint16_t columnCount = U16(b, 45, where);
  std::uint32_t logicalCount = U32(b, 47, where);
  std::uint32_t realCount = U32(b, 51, where);
  def.usedPages = RowPointer::FromRaw(U32(b, 55, where));
  def.freePages = RowPointer::FromRaw(U32(b, 59, where));
  // Each count is bounded by the bytes it needs, so no count can make us allocate past the definition.
  if (std::uint64_t{realCount} * kRealIndexCountBlock > b.size() ||
      std::uint64_t{logicalCount} * kLogicalIndexBlock > b.size() ||
      std::uint64_t{columnCount} * kColumnBlock > b.size()) {
    // The products are 64-bit because a count of 357913942 times 12 would wrap to 8 where size_t
    // has 32 bits.
    throw JetError(ErrorKind::Corrupt, where + ": column or index counts do not fit the definition");
  }

  // The header ends here: its last field is four bytes at 59.
  std::size_t pos = 63;
  def.realIndexes.resize(realCount);
  // Only the row counts are here. The index blocks come after the column names and fill the same
  // entries in the same order.
  for (auto& ri : def.realIndexes) {
    ri.rowCount = U32(b, pos + 4, where);
    pos += kRealIndexCountBlock;
  }

  def.columns.resize(columnCount);
  for (auto& c : def.columns) {
    // One check covers the whole block, including the direct b[...] reads below.
    RequireRange(b, pos, kColumnBlock, where);
    c.type = static_cast<ColumnType>(b[pos]);
    c.number = U16(b, pos + 5, where);
    c.varIndex = U16(b, pos + 7, where);
    // Bytes 11 and 12 are kept twice, as one 16-bit value and as precision and scale, without
    // regard to the column's type.
    c.codePageOrSort = U16(b, pos + 11, where);
    c.precision = b[pos + 11];
    c.scale = b[pos + 12];
    c.flags = b[pos + 15];
    c.extraFlags = b[pos + 16];
    c.fixedOffset = U16(b, pos + 21, where);
    c.length = U16(b, pos + 23, where);
    pos += kColumnBlock;
  }
  // Names follow the last column block in stored order, so the columns must not be sorted before
  // this loop.
  for (auto& c : def.columns) c.name = ReadName(b, pos, where);

  for (auto& ri : def.realIndexes) {
    RequireRange(b, pos, kRealIndexBlock, where);
    for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
      // A slot takes three bytes, the column number and then its order byte. Slot 9 starts at 31
      // and has its order byte at 33, just before the used-pages field at 34.
      std::uint16_t col = U16(b, pos + 4 + 3 * k, where);
      // Skipping rather than stopping keeps a column that follows an unused slot.
      if (col == 0xFFFF) continue;
      ri.columns.push_back({col, (b[pos + 6 + 3 * k] & 0x01) != 0});  // 0x00: descending
    }
    ri.usedPagesRaw = U32(b, pos + 34, where);
    ri.firstPage = U32(b, pos + 38, where);
    ri.flags = b[pos + 46];  // after four unknown bytes
    pos += kRealIndexBlock;
  }

  def.logicalIndexes.resize(logicalCount);
  for (auto& li : def.logicalIndexes) {
    RequireRange(b, pos, kLogicalIndexBlock, where);
    li.number = U32(b, pos + 4, where);
    li.realIndex = U32(b, pos + 8, where);
    li.relatedTableType = b[pos + 12];
    li.relatedIndex = U32(b, pos + 13, where);
    li.relatedTablePage = U32(b, pos + 17, where);
    li.cascadeUpdates = b[pos + 21] != 0;
    li.cascadeDeletes = b[pos + 22] != 0;
    li.type = b[pos + 23];
    // Once this holds, realIndex can be used to index def.realIndexes directly.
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
  // Two bytes are enough for the end marker; a full entry needs ten and is checked separately.
  while (pos + 2 <= end) {
    const std::uint16_t column = U16(b, pos, where);
    if (column == kColumnUsageMapsEnd) {
      def.columnMapsEnded = true;
      pos += 2;
      break;
    }
    // pos stays put, so an incomplete entry is kept in trailing.
    if (pos + kColumnUsageMapBlock > end) break;
    def.columnMaps.push_back({column, RowPointer::FromRaw(U32(b, pos + 2, where)),
                              RowPointer::FromRaw(U32(b, pos + 6, where))});
    pos += kColumnUsageMapBlock;
  }
  // If the stored length falls short of what was already read, pos is past end and trailing stays
  // empty.
  if (pos < end) def.trailing.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(end));

  // Safe for the indexes, which refer to columns by number and not by position. Columns sharing a
  // number keep their stored order.
  std::stable_sort(def.columns.begin(), def.columns.end(),
                   [](const Column& a, const Column& c) { return a.number < c.number; });
  return def;
}

}  // namespace jet
