// TableDef: a table definition (type 0x02 pages, with continuations): columns and indexes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/file/page_file.h"

namespace jet {

enum class ColumnType : std::uint8_t {
  Boolean = 0x01,
  Byte = 0x02,
  Int = 0x03,      // 16-bit
  Long = 0x04,     // 32-bit
  Money = 0x05,    // 64-bit, 1/10000 units
  Float = 0x06,
  Double = 0x07,
  DateTime = 0x08, // days since 1899-12-30 as a double
  Binary = 0x09,
  Text = 0x0A,
  Ole = 0x0B,
  Memo = 0x0C,
  Guid = 0x0F,
  Numeric = 0x10,  // sign byte + 16 bytes, with precision and scale
  Complex = 0x12,
};

// Bytes a value of a fixed-width type takes in a row; 0 for the types whose
// values have any length.
std::size_t ValueWidth(ColumnType type);
// "text", "long", ... as used by `jetutil dump`.
std::string ColumnTypeName(ColumnType type);

inline constexpr std::uint8_t kColumnFixedFlag = 0x01;
inline constexpr std::uint8_t kColumnNullableFlag = 0x02;
inline constexpr std::uint8_t kColumnAutoLongFlag = 0x04;
inline constexpr std::uint8_t kColumnAutoGuidFlag = 0x40;
inline constexpr std::uint8_t kColumnCompressedUnicodeFlag = 0x01;  // in extraFlags

struct Column {
  std::string name;
  ColumnType type = ColumnType::Text;
  std::uint16_t number = 0;       // position in the null mask (deleted columns keep theirs)
  std::uint16_t varIndex = 0;     // slot in the variable-length offset table
  std::uint16_t fixedOffset = 0;  // from the start of the fixed area
  std::uint16_t length = 0;
  std::uint8_t flags = 0;
  std::uint8_t extraFlags = 0;
  std::uint8_t precision = 0;     // Numeric only
  std::uint8_t scale = 0;         // Numeric only
  std::uint16_t codePageOrSort = 0;  // text columns; precision and scale are its two bytes
  std::uint16_t position = 0;        // place in the definition's column list
  std::uint16_t columnId = 0;        // equals number except in some tables Access altered
  // Not understood; kept as found.
  std::uint32_t unknown1 = 0;
  std::uint16_t unknown13 = 0;
  std::uint32_t unknown17 = 0;
  bool fixed() const { return (flags & kColumnFixedFlag) != 0; }
  bool isLongValue() const { return type == ColumnType::Memo || type == ColumnType::Ole; }
};

struct IndexColumn {
  std::uint16_t column = 0;  // column number
  bool ascending = true;
};

inline constexpr std::uint8_t kIndexUniqueFlag = 0x01;
inline constexpr std::uint8_t kIndexIgnoreNullsFlag = 0x02;
inline constexpr std::uint8_t kIndexRequiredFlag = 0x08;

// An index's B-tree as stored ("real" index); several logical indexes may share one.
struct RealIndex {
  std::uint32_t rowCount = 0;  // as noted in the definition; not reliable
  std::vector<IndexColumn> columns;  // the used slots, which come first
  std::uint32_t usedPagesRaw = 0;  // usage map pointer, RowPointer::FromRaw
  std::uint32_t firstPage = 0;     // root page of the B-tree
  std::uint8_t flags = 0;
  // Not understood; kept as found. The order byte of an unused column slot
  // holds leftovers, so each slot's is kept (a used slot's bit 0 is `ascending`).
  std::uint32_t countUnknown0 = 0;
  std::uint32_t countUnknown8 = 0;
  std::uint32_t unknown0 = 0;
  std::array<std::uint8_t, 10> slotOrder{};
  std::uint32_t unknown42 = 0;
  std::array<std::uint8_t, 5> unknown47{};
};

inline constexpr std::uint8_t kIndexTypePrimary = 0x01;
inline constexpr std::uint8_t kIndexTypeForeignKey = 0x02;

// A named index as the user sees it (primary key, foreign key, ...).
struct LogicalIndex {
  std::string name;
  std::uint32_t number = 0;
  std::uint32_t realIndex = 0;
  std::uint8_t relatedTableType = 0;
  std::uint32_t relatedIndex = 0;
  std::uint32_t relatedTablePage = 0;
  std::uint8_t cascadeUpdates = 0;  // non-zero: on
  std::uint8_t cascadeDeletes = 0;
  std::uint8_t type = 0;
  std::uint32_t unknown0 = 0;  // not understood; kept as found
  std::uint32_t unknown24 = 0;
};

// The owned-pages and free-space usage maps of one memo or OLE column: the
// long-value pages holding that column's values, and those of them with room.
struct ColumnUsageMap {
  std::uint16_t column = 0;  // column number
  RowPointer ownedPages;
  RowPointer freePages;
};

inline constexpr std::uint16_t kColumnUsageMapsEnd = 0xFFFF;

inline constexpr std::uint8_t kTableTypeUser = 0x4E;
inline constexpr std::uint8_t kTableTypeSystem = 0x53;

struct TableDef {
  std::uint32_t page = 0;            // first definition page: the table's id
  std::vector<std::uint32_t> pages;  // the definition pages in chain order
  std::vector<std::uint8_t> bytes;   // the definition assembled from its pages (with their slack)
  std::uint32_t length = 0;          // bytes of the definition proper, as its header says (the writer recomputes it)
  std::uint32_t unknown12 = 0;       // 0x0659 in every Access file
  std::array<std::uint8_t, 16> unknown24{};  // byte 24 is 1 in Access files; the rest not understood
  std::uint32_t rowCount = 0;
  std::uint32_t autoNumber = 0;
  std::uint8_t tableType = 0;
  std::uint16_t maxColumns = 0;
  std::uint16_t varColumnCount = 0;
  std::vector<Column> columns;  // ordered by column number
  std::vector<RealIndex> realIndexes;
  std::vector<LogicalIndex> logicalIndexes;
  RowPointer usedPages;  // usage map of the pages holding the table's rows
  RowPointer freePages;  // usage map of those pages with free space
  // After the index names: the long-value columns' maps, in stored order.
  std::vector<ColumnUsageMap> columnMaps;
  bool columnMapsEnded = false;  // the list closed with kColumnUsageMapsEnd
  // Bytes between the parsed end and `length`: none in Access files.
  std::vector<std::uint8_t> trailing;

  // The place in `columns` of the column numbered `number` (indexes and
  // column maps name columns by number); columns.size() where none is.
  std::size_t PositionOf(std::uint16_t number) const;
};

// Reads a table definition and its continuation pages (a chain bounded by
// the file's page count). Throws JetError(Corrupt, "table definition on page N: ...").
TableDef ReadTableDef(PageFile& file, std::uint32_t page);
// The same from bytes already assembled (the first page whole, continuations
// without their headers); `pages` and `page` are left to the caller.
TableDef ParseTableDef(std::vector<std::uint8_t> bytes, const std::string& where);

// The definition's bytes as the model gives them, its length field recomputed:
// the inverse of ParseTableDef for every byte up to that length.
std::vector<std::uint8_t> SerializeTableDef(const TableDef& def);
// Lays serialized definition bytes on pages: the first page whole, each
// continuation after its 8-byte header, chained through `pageNumbers`, with
// the free space of each noted as Access does and the rest of each page zero.
// Throws JetError(NotImplemented) unless there is exactly one page number per page needed.
std::vector<std::array<std::uint8_t, kPageSize>> LayTableDefPages(std::span<const std::uint8_t> bytes,
                                                                  std::span<const std::uint32_t> pageNumbers);
// Pages a definition of `size` bytes needs.
std::size_t TableDefPagesNeeded(std::size_t size);

}  // namespace jet
