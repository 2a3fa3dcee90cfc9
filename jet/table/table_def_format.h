// Offsets of a Jet 4 table definition, shared by its reader (table_def.cpp)
// and its writer (table_def_writer.cpp). The definition is assembled from its
// pages: the first page whole, each continuation page after its 8-byte header.
//
// Header (first page)
//   OFFSET SIZE DESCRIPTION
//        0    1 page type 0x02
//        1    1 0x01
//        2    2 free space on this page
//        4    4 next definition page, 0 on the last
//        8    4 length of the definition in bytes, header included
//       12    4 not understood (0x0659)
//       16    4 row count
//       20    4 next autonumber
//       24   16 not understood (byte 24 is 1)
//       40    1 table type
//       41    2 maximum column count (deleted columns included)
//       43    2 variable-length column count
//       45    2 column count
//       47    4 logical index count
//       51    4 real index count
//       55    4 row pointer: usage map of the table's pages
//       59    4 row pointer: usage map of its pages with free space
//       63      real index row counts, columns, column names, real indexes,
//               logical indexes, logical index names, column usage maps, 0xFFFF
//
// Continuation page: type 0x02, 0x01, free space (2), next page (4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::tabledef {

inline constexpr std::size_t kFreeSpace = 2;
inline constexpr std::size_t kNextPage = 4;
inline constexpr std::size_t kLength = 8;
inline constexpr std::size_t kUnknown12 = 12;
inline constexpr std::size_t kRowCount = 16;
inline constexpr std::size_t kAutoNumber = 20;
inline constexpr std::size_t kUnknown24 = 24;
inline constexpr std::size_t kTableType = 40;
inline constexpr std::size_t kMaxColumns = 41;
inline constexpr std::size_t kVarColumnCount = 43;
inline constexpr std::size_t kColumnCount = 45;
inline constexpr std::size_t kLogicalIndexCount = 47;
inline constexpr std::size_t kRealIndexCount = 51;
inline constexpr std::size_t kUsedPages = 55;
inline constexpr std::size_t kFreePages = 59;
inline constexpr std::size_t kHeaderSize = 63;
inline constexpr std::size_t kContinuationHeader = 8;
// Access notes 8 bytes less free space than a page has left.
inline constexpr std::size_t kFreeSpaceReserve = 8;

// Per real index, before the columns: 4 not understood, 4 row count, 4 not understood.
inline constexpr std::size_t kRealIndexCountBlock = 12;
inline constexpr std::size_t kCountUnknown0 = 0;
inline constexpr std::size_t kCountRows = 4;
inline constexpr std::size_t kCountUnknown8 = 8;

// Column: OFFSET SIZE
//   0 1 type; 1 4 not understood; 5 2 number; 7 2 variable-length slot;
//   9 2 column id; 11 2 code page / sort order (precision, scale for Numeric);
//   13 2 not understood; 15 1 flags; 16 1 extra flags; 17 4 not understood;
//   21 2 offset in the fixed area; 23 2 length
inline constexpr std::size_t kColumnBlock = 25;
inline constexpr std::size_t kColumnType = 0;
inline constexpr std::size_t kColumnUnknown1 = 1;
inline constexpr std::size_t kColumnNumber = 5;
inline constexpr std::size_t kColumnVarIndex = 7;
inline constexpr std::size_t kColumnId = 9;
inline constexpr std::size_t kColumnCodePageOrSort = 11;
inline constexpr std::size_t kColumnUnknown13 = 13;
// A text column's sort order version: the second byte of the word at 13,
// which the model keeps whole (the index keys read it from here).
inline constexpr std::size_t kColumnSortVersion = 14;
inline constexpr std::size_t kColumnFlags = 15;
inline constexpr std::size_t kColumnExtraFlags = 16;
inline constexpr std::size_t kColumnUnknown17 = 17;
inline constexpr std::size_t kColumnFixedOffset = 21;
inline constexpr std::size_t kColumnLength = 23;

// Real index: 0 4 not understood; 4 30 ten slots of (column number 2, order 1),
// unused slots 0xFFFF; 34 4 row pointer to its usage map; 38 4 root page;
// 42 4 not understood; 46 1 flags; 47 5 not understood
inline constexpr std::size_t kRealIndexBlock = 52;
inline constexpr std::size_t kRealIndexUnknown0 = 0;
inline constexpr std::size_t kRealIndexSlots = 4;
inline constexpr std::size_t kIndexColumnSlots = 10;
inline constexpr std::size_t kIndexSlotSize = 3;
inline constexpr std::uint16_t kUnusedSlot = 0xFFFF;
inline constexpr std::size_t kRealIndexUsedPages = 34;
inline constexpr std::size_t kRealIndexFirstPage = 38;
inline constexpr std::size_t kRealIndexUnknown42 = 42;
inline constexpr std::size_t kRealIndexFlags = 46;
inline constexpr std::size_t kRealIndexUnknown47 = 47;
inline constexpr std::size_t kRealIndexUnknown47Size = 5;

// Logical index: 0 4 not understood; 4 4 number; 8 4 real index; 12 1 related
// table type; 13 4 related index; 17 4 related table page; 21 1 cascade
// updates; 22 1 cascade deletes; 23 1 index type; 24 4 not understood
inline constexpr std::size_t kLogicalIndexBlock = 28;
inline constexpr std::size_t kLogicalUnknown0 = 0;
inline constexpr std::size_t kLogicalNumber = 4;
inline constexpr std::size_t kLogicalRealIndex = 8;
inline constexpr std::size_t kLogicalRelatedTableType = 12;
inline constexpr std::size_t kLogicalRelatedIndex = 13;
inline constexpr std::size_t kLogicalRelatedTablePage = 17;
inline constexpr std::size_t kLogicalCascadeUpdates = 21;
inline constexpr std::size_t kLogicalCascadeDeletes = 22;
inline constexpr std::size_t kLogicalType = 23;
inline constexpr std::size_t kLogicalUnknown24 = 24;

// Column usage map: 0 2 column number; 2 4 row pointer: owned pages; 6 4 row
// pointer: pages with free space. The list ends with column number 0xFFFF.
inline constexpr std::size_t kColumnUsageMapBlock = 10;
inline constexpr std::size_t kColumnMapOwned = 2;
inline constexpr std::size_t kColumnMapFree = 6;

}  // namespace jet::tabledef
