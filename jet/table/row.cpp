/*
 * Turns a stored row into typed values in two steps. SplitRowInto works from both ends of the row,
 * with the column count in front and the null mask, variable-length count and offsets at the back,
 * and gives each column a slice of the bytes. DecodeField then converts a slice by its column's
 * type, fetching long values through the file. The slices point into the row, so its bytes must
 * stay alive until decoding is done.
 */
#include "jet/table/row.h"

#include "jet/page/long_value.h"
#include "jet/base/text.h"

namespace jet {

std::vector<RawField> SplitRow(const TableDef& def, Bytes row, const std::string& where) {
  std::vector<RawField> fields;
  SplitRowInto(def, row, where, fields);
  return fields;
}

void SplitRowInto(const TableDef& def, Bytes row, const std::string& where, std::vector<RawField>& fields) {
  // Resets every field, so a reused vector carries nothing over from the previous row while its
  // capacity stays.
  fields.assign(def.columns.size(), RawField{});
  std::uint16_t rowColumns = U16(row, 0, where);
  // One bit per column, rounded up: 10 columns take 2 bytes. The check below adds 2 for the column
  // count at the front.
  std::size_t maskSize = (std::size_t{rowColumns} + 7) / 8;
  if (maskSize + 2 > row.size()) {
    throw JetError(ErrorKind::Corrupt, where + ": null mask for " + std::to_string(rowColumns) +
                                           " columns does not fit the row of " + std::to_string(row.size()) + " bytes");
  }
  std::size_t maskStart = row.size() - maskSize;
  // Column numbers at or past the row's own count read as null, which covers columns added after
  // the row was written. Number 9 tests bit 1 of mask byte 1.
  auto present = [&](std::uint16_t number) {
    return number < rowColumns && (row[maskStart + number / 8] & (1u << (number % 8))) != 0;
  };

  std::uint16_t rowVarCount = 0;
  std::size_t varTableEnd = maskStart;  // the var count sits just before the mask
  if (def.varColumnCount > 0) {
    if (maskStart < 4) throw JetError(ErrorKind::Corrupt, where + ": no room for the variable-length table");
    rowVarCount = U16(row, maskStart - 2, where);
    // N + 1 offsets and the count take 2N + 4 bytes, and the leading column count 2 more; N = 3
    // needs 12 bytes before the mask. This keeps varOffset from reaching below byte 2 for entries
    // up to N.
    if (std::size_t{rowVarCount} * 2 + 4 + 2 > maskStart) {
      throw JetError(ErrorKind::Corrupt, where + ": variable-length table of " + std::to_string(rowVarCount) +
                                             " entries does not fit the row");
    }
    varTableEnd = maskStart - 2;
  }
  // Entry i of the table lies 2*(i+1) bytes below its end; entry rowVarCount is the end of data.
  auto varOffset = [&](std::size_t i) { return U16(row, varTableEnd - 2 * (i + 1), where); };
  // Column data must end here. For a 30-byte row with 10 columns and N = 3, the mask starts at 28,
  // the offset table ends at 26 and the limit is 26 - 8 = 18.
  std::size_t dataLimit = varTableEnd - (def.varColumnCount > 0 ? 2 * (std::size_t{rowVarCount} + 1) : 0);

  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const Column& c = def.columns[i];
    RawField& f = fields[i];
    f.present = present(c.number);
    // A Boolean has no bytes of its own: its mask bit, already in present, is the value.
    if (c.type == ColumnType::Boolean || !f.present) {
      f.data = {};
      continue;
    }
    if (c.fixed()) {
      // Fixed offsets count from just after the 2-byte column count, unlike the variable offsets
      // below, which count from the row's first byte.
      std::size_t start = 2 + std::size_t{c.fixedOffset};
      if (start + c.length > dataLimit) {
        throw JetError(ErrorKind::Corrupt, where + ": fixed column \"" + c.name + "\" runs past the row data");
      }
      f.data = row.subspan(start, c.length);
    } else {
      // The row holds fewer variable columns than this index needs, so the field is null whatever
      // its mask bit says. It also keeps the index + 1 lookup below within the table.
      if (c.varIndex >= rowVarCount) {
        f.present = false;
        continue;
      }
      std::size_t start = varOffset(c.varIndex);
      std::size_t end = varOffset(std::size_t{c.varIndex} + 1);
      // Equal offsets are allowed and give a present but empty field, distinct from null.
      if (start > end || end > dataLimit) {
        throw JetError(ErrorKind::Corrupt, where + ": variable column \"" + c.name + "\" has extent [" +
                                               std::to_string(start) + ", " + std::to_string(end) +
                                               ") outside the row data");
      }
      f.data = row.subspan(start, end - start);
    }
  }
}

namespace {

void RequireWidth(const Column& c, const RawField& f, std::size_t width, const std::string& where) {
  // Only short fields are refused; the decoders ignore bytes beyond the width.
  if (f.data.size() < width) {
    throw JetError(ErrorKind::Corrupt, where + ": column \"" + c.name + "\" holds " +
                                           std::to_string(f.data.size()) + " bytes, needs " + std::to_string(width));
  }
}

}  // namespace

Value DecodeField(PageFile& file, const Column& c, const RawField& f, const std::string& where) {
  // Must come before the null test, because a clear bit means false here, not null.
  if (c.type == ColumnType::Boolean) return f.present;
  if (!f.present) return Null{};
  Bytes d = f.data;
  switch (c.type) {
    case ColumnType::Boolean: break;
    case ColumnType::Byte: RequireWidth(c, f, 1, where); return std::int64_t{d[0]};
    case ColumnType::Int:
      RequireWidth(c, f, 2, where);
      // The signed cast comes before widening, so stored FF FF becomes -1 and not 65535.
      return std::int64_t{static_cast<std::int16_t>(U16(d, 0, where))};
    case ColumnType::Long:
    case ColumnType::Complex:
      RequireWidth(c, f, 4, where);
      return std::int64_t{static_cast<std::int32_t>(U32(d, 0, where))};
    case ColumnType::Money:
      RequireWidth(c, f, 8, where);
      return Currency{static_cast<std::int64_t>(U64(d, 0, where))};
    case ColumnType::Float: RequireWidth(c, f, 4, where); return F32(d, 0, where);
    case ColumnType::Double: RequireWidth(c, f, 8, where); return F64(d, 0, where);
    case ColumnType::DateTime: RequireWidth(c, f, 8, where); return DateTime{F64(d, 0, where)};
    case ColumnType::Guid: {
      RequireWidth(c, f, 16, where);
      Guid g;
      std::copy(d.begin(), d.begin() + 16, g.bytes.begin());
      return g;
    }
    case ColumnType::Numeric: {
      RequireWidth(c, f, 17, where);
      Decimal v;
      // Byte 0 gives only the sign; precision and scale come from the column. The loops below
      // reverse the bytes within each word, so the value 1, stored with d[13] = 1, lands in
      // magnitude[15].
      v.negative = (d[0] & 0x80) != 0;
      v.precision = c.precision;
      v.scale = c.scale;
      // Four little-endian 32-bit words, the most significant word first.
      for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t k = 0; k < 4; ++k) v.magnitude[w * 4 + k] = d[1 + w * 4 + (3 - k)];
      return v;
    }
    case ColumnType::Binary: return Binary(d.begin(), d.end());
    case ColumnType::Text: return DecodeText(d);
    case ColumnType::Memo: {
      // The field's own bytes are handed to ReadLongValue, which returns the content; the column
      // name is added so that an error can tell which value failed.
      std::vector<std::uint8_t> bytes = ReadLongValue(file, d, where + ", column \"" + c.name + "\"");
      return DecodeText(bytes);
    }
    case ColumnType::Ole: return ReadLongValue(file, d, where + ", column \"" + c.name + "\"");
  }
  // Reached for a type value without a case above; its bytes are returned undecoded.
  return Binary(d.begin(), d.end());
}

std::vector<Value> DecodeRow(PageFile& file, const TableDef& def, Bytes row, const std::string& where) {
  std::vector<RawField> fields = SplitRow(def, row, where);
  std::vector<Value> values;
  values.reserve(fields.size());
  // Fields and columns share an index. A field that fails to decode throws, so no partial row is
  // returned.
  for (std::size_t i = 0; i < fields.size(); ++i) values.push_back(DecodeField(file, def.columns[i], fields[i], where));
  return values;
}

}  // namespace jet
