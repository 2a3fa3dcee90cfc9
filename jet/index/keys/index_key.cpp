/*
 * Encodes column values as bytes meant to be compared unsigned and appends them, column after
 * column, to one key. A column starts with a flag for null or present, followed by the value in a
 * form chosen by its type; descending columns use other flags and, depending on the type, inverted
 * value bytes. Callers enter with a decoded value, a whole row or a raw stored field, and all of
 * these meet in the same per-type and text code.
 */
#include "jet/index/keys/index_key.h"

#include <array>
#include <bit>
#include <utility>

#include "common/utf.h"
#include "jet/page/long_value.h"
#include "jet/base/text.h"
#include "jet/table/table_def_format.h"

namespace jet {
namespace {

constexpr std::size_t kSegmentSize = 8;
// Follows a full segment that has more data after it. The last segment ends in its length of 1 to
// 8 instead, so in ascending order this value sorts above any of those.
constexpr std::uint8_t kMoreSegments = 0x09;

std::string Describe(const Column& column) {
  return "column \"" + column.name + "\" (" + ColumnTypeName(column.type) + ")";
}

// Returns a reference into value, so it lives no longer than value does. Another type, Null
// included, throws rather than being converted.
template <typename T>
const T& Expect(const Column& column, const Value& value) {
  if (const T* v = std::get_if<T>(&value)) return *v;
  throw JetError(ErrorKind::Corrupt, "index key: " + Describe(column) + " was given a value of another type");
}

void AppendBigEndian(std::vector<std::uint8_t>& key, std::uint64_t bits, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) key.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Invert(std::vector<std::uint8_t>& key, std::size_t from) {
  for (std::size_t i = from; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
}

// Two's complement with the sign bit flipped orders as unsigned.
void AppendInteger(std::vector<std::uint8_t>& key, std::int64_t value, std::size_t width) {
  // In 2 bytes, 1 becomes 80 01 and -1 becomes 7F FF, so negatives sort first. Only the low width
  // bytes of the value are kept.
  const std::size_t start = key.size();
  AppendBigEndian(key, static_cast<std::uint64_t>(value), width);
  key[start] ^= 0x80;
}

// IEEE 754 bits order as unsigned once positives have the sign bit set and
// negatives are inverted whole.
void AppendFloating(std::vector<std::uint8_t>& key, std::uint64_t bits, std::size_t width) {
  const std::size_t start = key.size();
  AppendBigEndian(key, bits, width);
  // In 4 bytes, 1.0 is 3F 80 00 00 and becomes BF 80 00 00; -1.0 is BF 80 00 00 and becomes 40 7F
  // FF FF, which sorts below it. Inverting negatives whole also puts the larger magnitude first.
  if ((key[start] & 0x80) != 0) {
    Invert(key, start);
  } else {
    key[start] ^= 0x80;
  }
}

// Ascending, 10 bytes become 8 data bytes, 09, the other 2, six zeros and 02. The loop runs only
// while more than 8 bytes are left, so exactly 8 give one segment ending in 08 and no empty one
// after it.
void AppendSegmented(std::vector<std::uint8_t>& key, const std::uint8_t* data, std::size_t size, bool ascending) {
  std::size_t pos = 0;
  while (size - pos > kSegmentSize) {
    const std::size_t start = key.size();
    key.insert(key.end(), data + pos, data + pos + kSegmentSize);
    if (!ascending) Invert(key, start);
    key.push_back(kMoreSegments);  // stays as is even when descending
    pos += kSegmentSize;
  }
  if (pos == size) return;  // an empty value has no segment at all
  const std::size_t start = key.size();
  key.insert(key.end(), data + pos, data + size);
  // Padding alone would make a value equal to the same value with trailing zeros; the length byte
  // after it tells them apart.
  key.resize(start + kSegmentSize, 0);
  key.push_back(static_cast<std::uint8_t>(size - pos));
  // Padding and length are inverted along with the data, unlike the marker of a full segment.
  if (!ascending) Invert(key, start);
}

// A GUID is written out as its text reads: the first three fields, stored
// little-endian in the row, big-endian here.
std::array<std::uint8_t, 16> GuidAsWritten(const Guid& guid) {
  std::array<std::uint8_t, 16> out = guid.bytes;
  std::swap(out[0], out[3]);
  std::swap(out[1], out[2]);
  std::swap(out[4], out[5]);
  std::swap(out[6], out[7]);
  return out;
}

// Jet 4 orders Numeric keys by a sign byte that descending does not invert.
void AppendNumeric(std::vector<std::uint8_t>& key, const Decimal& value, bool ascending) {
  const std::size_t start = key.size();
  key.push_back(0);
  key.insert(key.end(), value.magnitude.begin(), value.magnitude.end());
  // An ascending negative or a descending positive is inverted, because the larger magnitude has
  // to come first there. The inversion runs over the sign byte too, so that byte is only a
  // placeholder until it is set afterwards.
  if (value.negative == ascending) Invert(key, start);
  key[start] = value.negative ? 0x00 : 0xFF;
}

void RequireGeneralSortOrder(const Column& column, TextSortOrder order) {
  if (IsGeneralSortOrder(order)) return;
  throw JetError(ErrorKind::NotImplemented,
                 "index key: " + Describe(column) + " uses text sort order " + std::to_string(order.id) +
                     " version " + std::to_string(order.version) +
                     "; only the General sort order (1033 version 0) is supported");
}

}  // namespace

bool IsGeneralSortOrder(TextSortOrder order) {
  // No locale at all means the format's default, General.
  return order.id == 0 || (order.id == kGeneralSortOrderId && order.version == 0);
}

// Falls back to the model's sort id with version 0 when the definition carries fewer raw bytes
// than a header.
TextSortOrder TextSortOrderOf(const TableDef& def, const Column& column) {
  namespace td = tabledef;
  // The model keeps the locale id, and the version only inside a word it
  // does not interpret, so both are read from the column's descriptor:
  // after the header and the per-index row counts, one per column.
  if (def.bytes.size() < td::kHeaderSize) return {column.codePageOrSort, 0};
  const Bytes b(def.bytes);
  const std::string where = "table definition on page " + std::to_string(def.page);
  std::size_t pos = td::kHeaderSize + def.realIndexes.size() * td::kRealIndexCountBlock;
  for (std::size_t i = 0; i < def.columns.size(); ++i, pos += td::kColumnBlock) {
    // Descriptors are matched by column number, so they need not stand in the same order as
    // def.columns.
    if (U16(b, pos + td::kColumnNumber, where) == column.number) {
      return {U16(b, pos + td::kColumnCodePageOrSort, where), U8(b, pos + td::kColumnSortVersion, where)};
    }
  }
  throw JetError(ErrorKind::Corrupt, where + ": no descriptor for " + Describe(column));
}

void AppendIndexKeyColumn(std::vector<std::uint8_t>& key, const Column& column, bool ascending,
                          const Value& value, TextSortOrder order) {
  if (column.type == ColumnType::Boolean) {
    // A Boolean is never null: its null-mask bit is its value.
    const bool on = Expect<bool>(column, value);
    key.push_back(ascending ? kKeyPresentAscending : kKeyPresentDescending);
    // Descending swaps the two value bytes: false ascending and true descending both get
    // kKeyBooleanFalse.
    key.push_back((on == ascending) ? kKeyBooleanTrue : kKeyBooleanFalse);
    return;
  }
  // Text and Memo leave before the shared null handling below, as they write their own flag. An
  // unsupported sort order is refused even for a null.
  switch (column.type) {
    case ColumnType::Ole:
      throw JetError(ErrorKind::NotImplemented, "index key: " + Describe(column) + " cannot be indexed");
    case ColumnType::Text:
    case ColumnType::Memo:
      RequireGeneralSortOrder(column, order);
      if (std::holds_alternative<Null>(value)) {
        AppendIndexKeyText(key, ascending, nullptr);
      } else {
        const std::u16string text = common::Utf8ToUtf16(Expect<std::string>(column, value));
        AppendIndexKeyText(key, ascending, &text);
      }
      return;
    default: break;
  }
  if (std::holds_alternative<Null>(value)) {
    key.push_back(ascending ? kKeyNullAscending : kKeyNullDescending);
    return;
  }
  key.push_back(ascending ? kKeyPresentAscending : kKeyPresentDescending);
  // Marks the value after the flag: the flag was already chosen for the direction, and the
  // inversion at the end must not touch it.
  const std::size_t start = key.size();
  switch (column.type) {
    case ColumnType::Byte:
      key.push_back(static_cast<std::uint8_t>(Expect<std::int64_t>(column, value)));
      break;
    case ColumnType::Int: AppendInteger(key, Expect<std::int64_t>(column, value), 2); break;
    case ColumnType::Long:
    case ColumnType::Complex: AppendInteger(key, Expect<std::int64_t>(column, value), 4); break;
    case ColumnType::Money: AppendInteger(key, Expect<Currency>(column, value).units, 8); break;
    case ColumnType::Float:
      AppendFloating(key, std::bit_cast<std::uint32_t>(Expect<float>(column, value)), 4);
      break;
    case ColumnType::Double:
      AppendFloating(key, std::bit_cast<std::uint64_t>(Expect<double>(column, value)), 8);
      break;
    case ColumnType::DateTime:
      AppendFloating(key, std::bit_cast<std::uint64_t>(Expect<DateTime>(column, value).days), 8);
      break;
    // Numeric, Guid and Binary return directly because their helpers deal with descending
    // themselves; the inversion after the switch would spoil that.
    case ColumnType::Numeric: AppendNumeric(key, Expect<Decimal>(column, value), ascending); return;
    case ColumnType::Guid: {
      const auto bytes = GuidAsWritten(Expect<Guid>(column, value));
      AppendSegmented(key, bytes.data(), bytes.size(), ascending);
      return;
    }
    case ColumnType::Binary: {
      const Binary& bytes = Expect<Binary>(column, value);
      AppendSegmented(key, bytes.data(), bytes.size(), ascending);
      return;
    }
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::Boolean:
    case ColumnType::Ole: break;  // handled above
  }
  if (!ascending) Invert(key, start);
}

// A null pointer means a null column and writes the flag alone; an empty string is a present value
// and gets the other flag.
void AppendIndexKeyText(std::vector<std::uint8_t>& key, bool ascending, const std::u16string* text,
                        std::vector<KeyCharWeight>* weights) {
  if (text == nullptr) {
    key.push_back(ascending ? kKeyNullAscending : kKeyNullDescending);
    return;
  }
  key.push_back(ascending ? kKeyPresentAscending : kKeyPresentDescending);
  AppendGeneralTextKey(key, *text, ascending, weights);
}

// Builds the key part from a stored field. For present text the result is what
// GeneralTextKeyAttested says of the decoded characters; other types and null text give true. The
// key is appended before that question is asked, so false does not mean the key is missing.
bool AppendIndexKeyField(std::vector<std::uint8_t>& key, PageFile& file, const Column& column, bool ascending,
                         const RawField& field, TextSortOrder order, std::u16string& text,
                         const std::string& where) {
  if (column.type != ColumnType::Text && column.type != ColumnType::Memo) {
    AppendIndexKeyColumn(key, column, ascending, DecodeField(file, column, field, where), order);
    return true;
  }
  RequireGeneralSortOrder(column, order);
  if (!field.present) {
    AppendIndexKeyText(key, ascending, nullptr);
    return true;
  }
  if (column.type == ColumnType::Memo) {
    const std::vector<std::uint8_t> bytes = ReadLongValue(file, field.data, where + ", column \"" + column.name + "\"");
    DecodeTextUtf16(bytes, text);
  } else {
    DecodeTextUtf16(field.data, text);
  }
  AppendIndexKeyText(key, ascending, &text);
  return GeneralTextKeyAttested(text);
}

// Columns are appended in the index's order, not the table's, so an earlier index column outweighs
// a later one. row must follow the order of def.columns, since one position indexes both.
std::vector<std::uint8_t> EncodeIndexKey(const TableDef& def, const RealIndex& index,
                                         const std::vector<Value>& row) {
  if (row.size() != def.columns.size()) {
    throw JetError(ErrorKind::Corrupt, "index key: a row of " + std::to_string(row.size()) + " values for " +
                                           std::to_string(def.columns.size()) + " columns");
  }
  std::vector<std::uint8_t> key;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t i = def.PositionOf(ic.column);
    if (i == def.columns.size()) {
      throw JetError(ErrorKind::Corrupt, "table definition on page " + std::to_string(def.page) +
                                             ": an index refers to column " + std::to_string(ic.column) +
                                             ", which the table does not have");
    }
    const Column& column = def.columns[i];
    const bool text = column.type == ColumnType::Text || column.type == ColumnType::Memo;
    // The descriptor is read only for text, because the order is ignored for other types.
    AppendIndexKeyColumn(key, column, ic.ascending, row[i],
                         text ? TextSortOrderOf(def, column) : TextSortOrder{kGeneralSortOrderId, 0});
  }
  return key;
}

}  // namespace jet
