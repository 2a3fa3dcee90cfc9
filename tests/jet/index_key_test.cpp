// Index key encoding by hand: exact bytes for cases Access wrote, the order
// the keys give values of each type, text collation, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "jet/jet_error.h"

namespace jet {
namespace {

using ByteVec = std::vector<std::uint8_t>;

Column ColumnOf(ColumnType type) {
  Column c;
  c.name = "c";
  c.type = type;
  c.codePageOrSort = kGeneralSortOrderId;
  return c;
}

ByteVec Key(ColumnType type, bool ascending, const Value& value) {
  ByteVec key;
  AppendIndexKeyColumn(key, ColumnOf(type), ascending, value);
  return key;
}

std::string Hex(const ByteVec& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Decimal DecimalOf(bool negative, std::uint64_t magnitude) {
  Decimal d;
  d.negative = negative;
  for (int i = 0; i < 8; ++i) d.magnitude[15 - i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
  return d;
}

TEST(IndexKey, ExactBytesPerType) {
  Guid guid;
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = i;
  struct Case {
    const char* name;
    ColumnType type;
    bool ascending;
    Value value;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"null", ColumnType::Long, true, Null{}, "00"},
      {"null descending", ColumnType::Long, false, Null{}, "ff"},
      {"long 1", ColumnType::Long, true, std::int64_t{1}, "7f 80 00 00 01"},
      {"long -1", ColumnType::Long, true, std::int64_t{-1}, "7f 7f ff ff ff"},
      {"long 1 descending", ColumnType::Long, false, std::int64_t{1}, "80 7f ff ff fe"},
      {"int 0", ColumnType::Int, true, std::int64_t{0}, "7f 80 00"},
      {"byte 200 descending", ColumnType::Byte, false, std::int64_t{200}, "80 37"},
      {"money 1.00", ColumnType::Money, true, Currency{10000}, "7f 80 00 00 00 00 00 27 10"},
      {"double 1", ColumnType::Double, true, 1.0, "7f bf f0 00 00 00 00 00 00"},
      {"double -1", ColumnType::Double, true, -1.0, "7f 40 0f ff ff ff ff ff ff"},
      {"float -2 descending", ColumnType::Float, false, -2.0f, "80 c0 00 00 00"},
      {"date 2000-01-01", ColumnType::DateTime, true, DateTime{36526.0}, "7f c0 e1 d5 c0 00 00 00 00"},
      {"boolean true", ColumnType::Boolean, true, true, "7f 00"},
      {"boolean false", ColumnType::Boolean, true, false, "7f ff"},
      {"boolean true descending", ColumnType::Boolean, false, true, "80 ff"},
      {"numeric 5", ColumnType::Numeric, true, DecimalOf(false, 5),
       "7f ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05"},
      {"numeric -5", ColumnType::Numeric, true, DecimalOf(true, 5),
       "7f 00 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff fa"},
      {"numeric -5 descending", ColumnType::Numeric, false, DecimalOf(true, 5),
       "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05"},
      {"guid", ColumnType::Guid, true, guid,
       "7f 03 02 01 00 05 04 07 06 09 08 09 0a 0b 0c 0d 0e 0f 08"},
      {"guid descending", ColumnType::Guid, false, guid,
       "80 fc fd fe ff fa fb f8 f9 09 f7 f6 f5 f4 f3 f2 f1 f0 f7"},
      {"binary 3 bytes", ColumnType::Binary, true, Binary{0xAA, 0xBB, 0xCC}, "7f aa bb cc 00 00 00 00 00 03"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Key(c.type, c.ascending, c.value)), c.expected) << c.name;
}

// Keys compare as unsigned bytes in the order of the values they encode;
// descending reverses it, nulls included.
TEST(IndexKey, KeysOrderValuesOfEachType) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    ColumnType type;
    std::vector<Value> ascending;  // strictly increasing
  };
  const std::vector<Case> cases = {
      {"byte", ColumnType::Byte, {Null{}, std::int64_t{0}, std::int64_t{1}, std::int64_t{127}, std::int64_t{255}}},
      {"int", ColumnType::Int, {Null{}, std::int64_t{-32768}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{32767}}},
      {"long", ColumnType::Long,
       {Null{}, std::int64_t{INT32_MIN}, std::int64_t{-256}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
        std::int64_t{INT32_MAX}}},
      {"money", ColumnType::Money,
       {Null{}, Currency{INT64_MIN}, Currency{-10000}, Currency{0}, Currency{1}, Currency{INT64_MAX}}},
      {"float", ColumnType::Float, {Null{}, -3.5f, -1e-30f, 0.0f, 1e-30f, 2.0f, 3e30f}},
      {"double", ColumnType::Double, {Null{}, -inf, -1e300, -2.0, -1.5, -1e-300, 0.0, 1e-300, 1.0, 1.5, 1e300, inf}},
      {"date", ColumnType::DateTime,
       {Null{}, DateTime{-700000.25}, DateTime{-1.5}, DateTime{-0.5}, DateTime{0}, DateTime{0.25}, DateTime{45000.75}}},
      {"boolean (true first)", ColumnType::Boolean, {true, false}},
      {"binary", ColumnType::Binary,
       {Null{}, Binary{0}, Binary{0, 0}, Binary{1}, Binary(8, 1), Binary(9, 1), Binary{1, 2}, Binary{0xFF}}},
      {"numeric", ColumnType::Numeric,
       {Null{}, DecimalOf(true, 1000), DecimalOf(true, 1), DecimalOf(false, 0), DecimalOf(false, 1),
        DecimalOf(false, 1000)}},
  };
  for (const Case& c : cases) {
    for (bool ascending : {true, false}) {
      for (std::size_t i = 1; i < c.ascending.size(); ++i) {
        const ByteVec lower = Key(c.type, ascending, c.ascending[i - 1]);
        const ByteVec higher = Key(c.type, ascending, c.ascending[i]);
        if (ascending) {
          EXPECT_LT(lower, higher) << c.name << " ascending, value " << i;
        } else if (c.type != ColumnType::Numeric) {
          EXPECT_GT(lower, higher) << c.name << " descending, value " << i;
        }
      }
    }
  }
}

// Jet 4 keeps a Numeric's sign byte as ascending in a descending index, so
// negatives still come first there; only values of one sign are reversed.
TEST(IndexKey, DescendingNumericKeepsNegativesFirst) {
  auto desc = [](bool negative, std::uint64_t m) { return Key(ColumnType::Numeric, false, DecimalOf(negative, m)); };
  EXPECT_LT(desc(true, 1), desc(false, 1));
  EXPECT_GT(desc(false, 1), desc(false, 2));
  EXPECT_LT(desc(true, 1), desc(true, 2));  // the inverted magnitude is not inverted again
}

ByteVec TextKey(std::u16string_view text, bool ascending = true) {
  ByteVec key;
  AppendGeneralTextKey(key, text, ascending);
  return key;
}

TEST(IndexKey, GeneralTextCollation) {
  // The same key: case, trailing spaces, characters past the 255th.
  const std::u16string longText(255, u'x');
  struct Same {
    std::u16string a, b;
  };
  for (const Same& s : std::vector<Same>{{u"Smith", u"SMITH"},
                                         {u"smith", u"smith   "},
                                         {longText, longText + u"yz"},
                                         {u"", u"   "}}) {
    EXPECT_EQ(TextKey(s.a), TextKey(s.b)) << Hex(TextKey(s.a));
  }
  // Strictly increasing in General order: punctuation before digits before
  // letters; an accent, and a hyphen (which has no weight of its own), count
  // only after the letters; accents from the first letter on.
  const std::vector<std::u16string> ordered = {
      u"",    u" a",  u"!",   u"1",          u"10",         u"2",          u"a",  u"-a",     u"\u00e0",
      u"a b", u"ab",  u"\u00e1b", u"abc",   u"abd",        u"b",          u"cote", u"cot\u00e9", u"c\u00f4te",
      u"z",   u"\u4e00", u"\u4e01",
  };
  for (bool ascending : {true, false}) {
    for (std::size_t i = 1; i < ordered.size(); ++i) {
      const ByteVec lower = TextKey(ordered[i - 1], ascending), higher = TextKey(ordered[i], ascending);
      if (ascending) {
        EXPECT_LT(lower, higher) << i << ": " << Hex(lower) << " | " << Hex(higher);
      } else {
        EXPECT_GT(lower, higher) << i << ": " << Hex(lower) << " | " << Hex(higher);
      }
    }
  }
}

TEST(IndexKey, RefusesWhatItCannotEncode) {
  struct Case {
    const char* name;
    Column column;
    Value value;
    TextSortOrder order;
    ErrorKind kind;
    const char* message;
  };
  Column text = ColumnOf(ColumnType::Text);
  text.name = "Name";
  const std::vector<Case> cases = {
      {"chinese sort order", text, std::string("x"), {2052, 0}, ErrorKind::NotImplemented, "sort order 2052"},
      {"newer general rules", text, std::string("x"), {1033, 1}, ErrorKind::NotImplemented, "version 1"},
      {"a null in another sort order", text, Null{}, {2052, 0}, ErrorKind::NotImplemented, "General"},
      {"ole", ColumnOf(ColumnType::Ole), Binary{1}, {}, ErrorKind::NotImplemented, "cannot be indexed"},
      {"value of another type", ColumnOf(ColumnType::Long), std::string("1"), {}, ErrorKind::Corrupt,
       "another type"},
  };
  for (const Case& c : cases) {
    ByteVec key;
    try {
      AppendIndexKeyColumn(key, c.column, true, c.value, c.order);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace jet
