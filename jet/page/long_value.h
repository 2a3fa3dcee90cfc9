// LongValue: memo and OLE values, stored inline, in one row or in a chain of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/file/page_file.h"

namespace jet {

inline constexpr std::size_t kLongValueHeaderSize = 12;
// Where the reference holds the row pointer of a value stored in rows.
inline constexpr std::size_t kLongValueRowPointerOffset = 4;
inline constexpr std::uint32_t kLongValueInlineFlag = 0x80000000;
inline constexpr std::uint32_t kLongValueSingleRowFlag = 0x40000000;
inline constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFF;

enum class LongValueKind { Inline, SingleRow, Chain };

// The 12-byte reference at the start of a memo/OLE field.
struct LongValueRef {
  LongValueKind kind = LongValueKind::Inline;
  std::uint32_t length = 0;
  RowPointer first;     // SingleRow and Chain
  Bytes inlineData;     // Inline
};
LongValueRef ParseLongValueRef(Bytes field, const std::string& where);

// Visits the stored rows of a SingleRow or Chain value in order, with the
// bytes of value data each holds (for a chain, without the next-row pointer).
// The chain is bounded: it stops with JetError(Corrupt) when it loops, runs
// past the declared length or exceeds the file's row capacity.
void ForEachLongValueRow(PageFile& file, const LongValueRef& ref, const std::string& where,
                         const std::function<void(RowPointer, Bytes)>& visit);

// Reads a whole value. Throws JetError(Corrupt) when the stored length does
// not match or a row cannot be reached.
std::vector<std::uint8_t> ReadLongValue(PageFile& file, Bytes field, const std::string& where);

// The bytes of one row given its pointer, bounds-checked (deleted rows are refused).
Bytes ReadRowAt(PageFile& file, RowPointer ptr, PageRef& holder, const std::string& where);

}  // namespace jet
