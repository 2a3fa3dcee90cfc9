/*
 * Turns stored key bytes back into row values, walking the index's columns in order with one
 * cursor into the key. For each column it reads the flag byte, then a value whose width follows
 * from the column type, undoing first the descending inversion and then the sign encoding. Nothing
 * in a key marks where a column starts, so a column that cannot be decoded ends the walk and the
 * values found so far are returned. No error is raised for a short or odd key.
 */
#include "jet/index/keys/index_key_decode.h"

#include <bit>

#include "jet/index/keys/index_key.h"

namespace jet {
namespace {

// The value bytes as an ascending key holds them, big-endian.
std::uint64_t BigEndian(std::span<const std::uint8_t> bytes, bool ascending) {
  std::uint64_t bits = 0;
  // The cast matters because ~b is computed as an int: without it the set high bits would spill
  // over the bytes already gathered.
  for (std::uint8_t b : bytes) bits = bits << 8 | static_cast<std::uint8_t>(ascending ? b : ~b);
  return bits;
}

// Flips the top bit back, then moves the value to the top of 64 bits so that the arithmetic right
// shift extends its sign. With width 2, 0x7FFE becomes 0xFFFE and comes out as -2; 0x8005 gives 5.
std::int64_t Integer(std::uint64_t bits, std::size_t width) {
  bits ^= std::uint64_t{0x80} << (8 * (width - 1));
  const unsigned shift = static_cast<unsigned>(64 - 8 * width);
  return static_cast<std::int64_t>(bits << shift) >> shift;
}

// A set top bit means a positive number, so only that bit is cleared; otherwise every bit was
// inverted. As a float, 0xBF800000 gives 0x3F800000 (1.0) and 0x407FFFFF gives 0xBF800000 (-1.0).
std::uint64_t Floating(std::uint64_t bits, std::size_t width) {
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  // Width 8 needs its own case, since shifting a 64-bit value by 64 is undefined.
  const std::uint64_t all = width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  return (bits & sign) != 0 ? bits ^ sign : ~bits & all;
}

}  // namespace

std::vector<std::pair<std::size_t, Value>> DecodeIndexKey(const TableDef& def, const RealIndex& index,
                                                          std::span<const std::uint8_t> key) {
  std::vector<std::pair<std::size_t, Value>> values;
  std::size_t at = 0;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = def.PositionOf(ic.column);
    if (c == def.columns.size() || at >= key.size()) break;
    const ColumnType type = def.columns[c].type;
    const std::uint8_t flag = key[at++];
    if (type == ColumnType::Boolean) {
      if (flag != (ic.ascending ? kKeyPresentAscending : kKeyPresentDescending) || at >= key.size()) break;
      // Descending inverts the value byte, so true is stored as 0xFF: the comparison is then
      // false, equals ic.ascending, and yields true.
      values.emplace_back(c, (key[at++] == kKeyBooleanTrue) == ic.ascending);
      continue;
    }
    // Fixed-width numbers only: their key bytes are the value, big-endian.
    const std::size_t width = ValueWidth(type);
    // This stands before the null test, so even a null in such a column ends decoding.
    if (width == 0 || width > sizeof(std::uint64_t)) break;
    if (flag == (ic.ascending ? kKeyNullAscending : kKeyNullDescending)) {
      values.emplace_back(c, Null{});
      continue;
    }
    if (flag != (ic.ascending ? kKeyPresentAscending : kKeyPresentDescending) || at + width > key.size()) break;
    const std::uint64_t bits = BigEndian(key.subspan(at, width), ic.ascending);
    at += width;
    switch (type) {
      case ColumnType::Byte: values.emplace_back(c, static_cast<std::int64_t>(bits)); break;
      case ColumnType::Int:
      case ColumnType::Long:
      case ColumnType::Complex: values.emplace_back(c, Integer(bits, width)); break;
      case ColumnType::Money: values.emplace_back(c, Currency{Integer(bits, width)}); break;
      case ColumnType::Float:
        values.emplace_back(c, std::bit_cast<float>(static_cast<std::uint32_t>(Floating(bits, width))));
        break;
      case ColumnType::Double: values.emplace_back(c, std::bit_cast<double>(Floating(bits, width))); break;
      case ColumnType::DateTime: values.emplace_back(c, DateTime{std::bit_cast<double>(Floating(bits, width))}); break;
      default: break;
    }
  }
  return values;
}

}  // namespace jet
