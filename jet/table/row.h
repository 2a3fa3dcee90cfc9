// Row: splitting a stored row into its column fields and decoding them to typed values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "jet/file/page_file.h"
#include "jet/table/table_def.h"

namespace jet {

struct Null {
  bool operator==(const Null&) const = default;
};
struct Currency {
  std::int64_t units = 0;  // 1/10000 of the currency unit
  bool operator==(const Currency&) const = default;
};
struct DateTime {
  double days = 0;  // since 1899-12-30, fraction = time of day
  bool operator==(const DateTime&) const = default;
};
struct Guid {
  std::array<std::uint8_t, 16> bytes{};  // as stored
  bool operator==(const Guid&) const = default;
};
struct Decimal {
  bool negative = false;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::array<std::uint8_t, 16> magnitude{};  // unsigned, most significant byte first
  bool operator==(const Decimal&) const = default;
};
using Binary = std::vector<std::uint8_t>;

// Byte/Int/Long are int64_t; Text and Memo are UTF-8 strings; Binary and Ole are Binary.
using Value = std::variant<Null, bool, std::int64_t, float, double, Currency, DateTime, Guid,
                           Decimal, std::string, Binary>;

// One column's share of a stored row.
struct RawField {
  bool present = false;  // the null-mask bit; for Boolean columns, the value
  Bytes data;            // empty for Boolean and null fields
};

// Splits a stored row by the table definition: the result is indexed like
// def.columns. Columns added after the row was written come back null.
// Throws JetError(Corrupt, "<where>: ...").
std::vector<RawField> SplitRow(const TableDef& def, Bytes row, const std::string& where);
// The same into `fields`, whose room is kept from row to row.
void SplitRowInto(const TableDef& def, Bytes row, const std::string& where, std::vector<RawField>& fields);

// Decodes one field; long values (Memo, Ole) are read through file.
Value DecodeField(PageFile& file, const Column& column, const RawField& field,
                  const std::string& where);
std::vector<Value> DecodeRow(PageFile& file, const TableDef& def, Bytes row,
                             const std::string& where);

}  // namespace jet
