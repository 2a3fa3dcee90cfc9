// Index key encoding by hand: exact bytes for cases Access wrote, the order
// the keys give values of each type, text collation, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "jet/table/database.h"
#include "jet/index/keys/index_key.h"
#include "jet/base/jet_error.h"
#include "reader_support.h"
#include "tests/support/hex.h"

namespace jet {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// The column's number is left as Column sets it, so a test that builds a table has to assign
// numbers itself.
Column ColumnOf(ColumnType type) {
  Column c;
  c.name = "c";
  c.type = type;
  c.codePageOrSort = kGeneralSortOrderId;
  return c;
}

// One column's part of a key, flag byte first: 7f ascending or 80 descending before a value, and a
// lone 00 or ff for a null.
ByteVec Key(ColumnType type, bool ascending, const Value& value) {
  ByteVec key;
  AppendIndexKeyColumn(key, ColumnOf(type), ascending, value);
  return key;
}

using test_support::Hex;

// Fills the low eight bytes of the magnitude, most significant first: 1000 is 0x3E8, so
// magnitude[14] becomes 03 and magnitude[15] e8. The bytes before index 8 keep Decimal's initial
// value, which shows as zero in the expected keys below.
Decimal DecimalOf(bool negative, std::uint64_t magnitude) {
  Decimal d;
  d.negative = negative;
  for (int i = 0; i < 8; ++i) d.magnitude[15 - i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
  return d;
}

// Integers are stored most significant byte first with the sign bit flipped, so that an unsigned
// comparison puts negatives first: a Long 1 gives 80 00 00 01 and -1 gives 7f ff ff ff. A Byte has
// no sign and keeps its bits. Descending inverts flag and value alike: 200 is c8, stored as 80 37.
TEST(IndexKey, ExactBytesPerType) {
  Guid guid;
  // Distinct bytes show where each one lands: the first eight come out as 03 02 01 00 05 04 07 06,
  // then follow a 09, the other eight in order and a closing 08. Descending inverts all of these
  // but the 09.
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = i;
  struct Case {
    const char* name;
    ColumnType type;
    bool ascending;
    Value value;
    const char* expected;
  };
  // A positive floating-point value only has its sign bit flipped: 1.0 begins 3f f0 and is stored
  // as bf f0. A negative one is inverted whole, so -1.0, which begins bf f0 00, becomes 40 0f ff.
  // Descending inverts once more, which gives float -2 its plain bytes c0 00 00 00 back. Numeric
  // has a sign byte of its own, ff or 00, before the magnitude. The three binary bytes are padded
  // with zeros to eight and followed by their count, 03.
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
      {"text", ColumnType::Text, true, std::string("ab"), "7f 4a 4c 01 00"},
      // Inverted with an extra 0x00 inside, then a plain 0x00.
      {"text descending", ColumnType::Text, false, std::string("ab"), "80 b5 b3 fe ff 00"},
      // Two small kana: flags packed from the high bits, then the section's end.
      {"small kana", ColumnType::Text, true, std::string("\xe3\x81\x81\xe3\x81\x81"),
       "7f 7f 02 7f 02 01 01 01 a8 ff 02 80 ff 80 00"},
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
  // The lists of signed types cross zero, where the encoding changes from inverted to plain or the
  // sign bit turns over. Binary {0} and {0, 0} pad to the same eight zeros, so only the count
  // after them, 01 against 02, tells them apart.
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
      // Comparing neighbours is enough: the order of byte strings is transitive, so the whole list
      // is in order if each pair is.
      for (std::size_t i = 1; i < c.ascending.size(); ++i) {
        const ByteVec lower = Key(c.type, ascending, c.ascending[i - 1]);
        const ByteVec higher = Key(c.type, ascending, c.ascending[i]);
        if (ascending) {
          // Vectors compare byte by byte, and a key that is a prefix of another comes first.
          EXPECT_LT(lower, higher) << c.name << " ascending, value " << i;
        } else if (c.type != ColumnType::Numeric) {
          // Nulls fit the reversal, since their ff is above the 80 that begins the other
          // descending keys. Numeric is left to the next test, because its sign byte is not
          // inverted and a pair such as -1 and 0 is not reversed.
          EXPECT_GT(lower, higher) << c.name << " descending, value " << i;
        }
      }
    }
  }
}

// Jet 4 keeps a Numeric's sign byte as ascending in a descending index, so
// negatives still come first there; only values of one sign are reversed.
TEST(IndexKey, DescendingNumericKeepsNegativesFirst) {
  // Descending inverts a positive magnitude, so 1 ends in fe and 2 in fd. A negative one, inverted
  // in an ascending key, comes out plain: -1 ends in 01 and -2 in 02. Read from its start, such an
  // index gives -1, -2 and then 2, 1.
  auto desc = [](bool negative, std::uint64_t m) { return Key(ColumnType::Numeric, false, DecimalOf(negative, m)); };
  EXPECT_LT(desc(true, 1), desc(false, 1));
  EXPECT_GT(desc(false, 1), desc(false, 2));
  EXPECT_LT(desc(true, 1), desc(true, 2));  // the inverted magnitude is not inverted again
}

// The text part of a key alone, without the 7f or 80 that a column's key has before it, so the
// expected bytes in the text tests begin with the first weight.
ByteVec TextKey(std::u16string_view text, bool ascending = true) {
  ByteVec key;
  AppendGeneralTextKey(key, text, ascending);
  return key;
}

// Keys Access 2003 wrote for these texts (a Jackcess test database): letters
// of several scripts, accents, kana flags, unprintable and control characters.
TEST(IndexKey, GeneralTextAsAccessWroteIt) {
  // These are 255 units, as many as a key takes in, so the last one still counts: ÿ gives the 13
  // that ends the accents.
  std::u16string latin1;  // U+0001..U+00FF
  for (char16_t c = 1; c <= 0xFF; ++c) latin1.push_back(c);
  // A key begins with the letters' weights, then 01, then the accents. In "ümlaut" the first
  // letter weighs 6f like a plain u, and its accent is 13; plain letters after the last accent add
  // nothing. Plain letters before it hold their place with 02, so "ääkkösiä" gives 13 13 02 02 13
  // 02 02 13.
  struct Case {
    std::u16string text;
    const char* expected;
  };
  // Hyphens, apostrophes and control characters have no weight and come at the end of the key, in
  // these short texts as 80, a place, 06 and a code. The place is 7 plus 4 for each weighed
  // character before it: U+001D follows three, so 7 + 3 * 4 = 19, or 13 hex. U+0002 follows five
  // and gets 1b. Characters listed here do not move the place themselves.
  const std::vector<Case> cases = {
      {u"-1", "38 01 01 01 01 80 07 06 82 00"},
      {u"\u00fcmlaut", "6f 60 5e 4a 6f 6d 01 13 00"},
      {u"\u00e4\u00e4kk\u00f6si\u00e4", "4a 4a 5c 5c 64 6b 59 4a 01 13 13 02 02 13 02 02 13 00"},
      {u"\u041c\u0438\u0440", "79 43 79 3b 79 48 01 00"},
      {u"\u6f22\u5b57\u4eee\u540d\u4ea4\u3058\u308a\u6587",
       "c0 b6 ac ac a0 0d a5 47 9f be 7f 13 7f 43 b6 f6 01 02 02 02 02 02 03 01 01 ff 02 80 ff 80 00"},
      {u"3L9\u001d52\u0002_AB(\u00a5\u0005!!V",
       "3c 5e 48 40 3a 2b 03 4a 4c 14 34 a9 09 09 71 01 01 01 01 80 13 06 1a 80 1b 06 04 80 2f 06 07 00"},
      {u"\u03f0\u03b1\u1f76 \u03c4\u1f79\u03c4' \u1f10\u03b3\u1f7c \u039a\u1f7b\u03f0\u03bb\u03c9\u03c0\u03b1",
       "79 15 79 0c 07 79 1e 79 1e 07 79 0e 07 79 15 79 15 79 16 79 23 79 1b 79 0c 01 03 02 02 02 02 02 02 02 02 03 "
       "01 01 01 80 1b 06 80 00"},
      {latin1,
      "08 03 08 04 08 05 08 06 08 07 07 09 0a 0c 0e 10 12 14 16 18 2c 1a 1c 1e "
      "36 38 3a 3c 3e 40 42 44 46 48 20 22 2e 30 32 24 26 4a 4c 4d 4f 51 53 55 "
      "57 59 5b 5c 5e 60 62 64 66 68 69 6b 6d 6f 71 73 75 76 78 27 29 2a 2b 02 "
      "2b 03 2b 07 4a 4c 4d 4f 51 53 55 57 59 5b 5c 5e 60 62 64 66 68 69 6b 6d "
      "6f 71 73 75 76 78 2b 09 2b 0b 2b 0d 2b 0f 08 02 2b 10 34 a6 34 a7 34 a8 "
      "34 a9 2b 11 34 aa 2b 12 34 ab 4a 33 05 34 ac 34 ad 2b 13 34 ae 33 04 3a "
      "3c 2b 14 34 af 34 b0 34 b1 2b 15 38 64 33 07 37 12 37 16 37 1a 2b 16 4a "
      "4a 4a 4a 4a 4a 4a 51 4d 51 51 51 51 59 59 59 59 4f 62 64 64 64 64 64 33 "
      "09 64 6f 6f 6f 6f 76 6d 57 6b 6b 4a 4a 4a 4a 4a 4a 4a 51 4d 51 51 51 51 "
      "59 59 59 59 4f 62 64 64 64 64 64 33 0a 64 6f 6f 6f 6f 76 6d 57 76 01 02 "
      "02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 "
      "02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 "
      "02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 "
      "02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 "
      "02 02 02 02 02 02 02 02 02 02 02 03 02 02 02 02 02 02 02 02 02 02 02 02 "
      "02 02 03 02 02 02 02 02 0f 0e 12 19 13 1a 02 1c 0f 0e 12 13 0f 0e 12 13 "
      "68 19 0f 0e 12 19 13 02 21 0f 0e 12 13 0e 02 02 0f 0e 12 19 13 1a 02 1c "
      "0f 0e 12 13 0f 0e 12 13 68 19 0f 0e 12 19 13 02 21 0f 0e 12 13 0e 02 13 "
      "01 01 01 80 07 06 03 80 07 06 04 80 07 06 05 80 07 06 06 80 07 06 07 80 "
      "07 06 08 80 07 06 09 80 07 06 0a 80 1b 06 0b 80 1b 06 0c 80 1b 06 0d 80 "
      "1b 06 0e 80 1b 06 0f 80 1b 06 10 80 1b 06 11 80 1b 06 12 80 1b 06 13 80 "
      "1b 06 14 80 1b 06 15 80 1b 06 16 80 1b 06 17 80 1b 06 18 80 1b 06 19 80 "
      "1b 06 1a 80 1b 06 1b 80 1b 06 1c 80 37 06 80 80 4b 06 82 81 8f 06 1d 81 "
      "8f 06 1e 81 8f 06 1f 81 8f 06 20 81 8f 06 21 81 8f 06 22 81 8f 06 23 81 "
      "8f 06 24 81 8f 06 25 81 8f 06 26 81 8f 06 27 81 8f 06 28 81 8f 06 29 81 "
      "8f 06 2a 81 8f 06 2b 81 8f 06 2c 81 8f 06 2d 81 8f 06 2e 81 8f 06 2f 81 "
      "8f 06 30 81 8f 06 31 81 8f 06 32 81 8f 06 33 81 8f 06 34 81 8f 06 35 81 "
      "8f 06 36 81 8f 06 37 81 8f 06 38 81 8f 06 39 81 8f 06 3a 81 8f 06 3b 81 "
      "8f 06 3c 81 8f 06 3d 81 c3 06 83 00"},
  };
  for (const Case& c : cases) {
    ByteVec key;
    AppendGeneralTextKey(key, c.text, true);
    // Some texts hold control characters, so a failure names the text by its length and does not
    // print it.
    EXPECT_EQ(Hex(key), c.expected) << "text of " << c.text.size() << " units";
  }
}

// Keys Access stored in Northwind (Products' and Suppliers' names). ß sorts
// as "ss": until the first accent it takes two places where a key counts
// them (the places of "-" and "'", the accents), from the first accent on
// one, as in the Latin-1 key above ("...0e 02 02 0f..." for ÝÞßà).
TEST(IndexKey, GeneralTextOfCharactersThatSortAsTwoLetters) {
  struct Case {
    std::u16string text;
    const char* expected;
  };
  // In "NuNuCa Nuß-Nougat-Creme" nine characters stand before ß, which counts as two, so the first
  // hyphen's place is 7 + 11 * 4 = 51, or 33 hex; with ß as one it would be 2f. "Nougat" adds six,
  // which puts the second hyphen at 4b. In "Heli Süßwaren" six 02 stand before the 13 of ü, and ß
  // after it adds nothing, as no accent follows.
  const std::vector<Case> cases = {
      {u"NuNuCa Nu\u00df-Nougat-Creme",
       "62 6f 62 6f 4d 4a 07 62 6f 6b 6b 62 64 6f 55 4a 6d 4d 69 51 60 51 01 01 01 01 80 33 06 82 80 4b 06 82 00"},
      {u"Plutzer Lebensmittelgro\u00dfm\u00e4rkte AG",
       "66 5e 6f 6d 78 51 69 07 5e 51 4c 51 62 6b 60 59 6d 6d 51 5e 55 69 64 6b 6b 60 4a 69 5c 6d 51 07 4a 55 01 "
       "02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 13 00"},
      {u"Heli S\u00fc\u00dfwaren GmbH & Co. KG",
       "57 51 5e 59 07 6b 6f 6b 6b 73 4a 69 51 62 07 55 60 4c 57 07 12 07 4d 64 1c 07 5c 55 01 02 02 02 02 02 02 13 00"},
      {u"Gustaf's Kn\u00e4ckebr\u00f6d",
       "55 6f 6b 6d 4a 53 6b 07 5c 62 4a 4d 5c 51 4c 69 64 4f 01 02 02 02 02 02 02 02 02 02 02 13 02 02 02 02 02 13 01 "
       "01 01 80 1f 06 80 00"},
      {u"C\u00f4te de Blaye", "4d 64 6d 51 07 4f 51 07 4c 5e 4a 76 51 01 02 12 00"},
      {u"Rh\u00f6nbr\u00e4u Klosterbier",
       "69 57 64 62 4c 69 4a 6f 07 5c 5e 64 6b 6d 51 69 4c 59 51 69 01 02 02 13 02 02 02 13 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(TextKey(c.text)), c.expected) << Hex(TextKey(c.text));
}

TEST(IndexKey, GeneralTextCollation) {
  // The same key: case, trailing spaces, characters past the 255th.
  const std::u16string longText(255, u'x');
  // Different texts can share a key, so equal keys do not prove that two texts are equal.
  struct Same {
    std::u16string a, b;
  };
  // A text of spaces alone is all trailing spaces, so it keys as the empty text does.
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
  // "a" is 4a 01 00, "-a" begins 4a 01 01 and "à" is 4a 01 0f 00, so the third byte puts them in
  // this order. "coté" and "côte" have the same letters and part at the second accent place, 02
  // against 12. "1", "10" and "2" go by character and not by number: 38, then 38 36, then 3a.
  for (bool ascending : {true, false}) {
    for (std::size_t i = 1; i < ordered.size(); ++i) {
      const ByteVec lower = TextKey(ordered[i - 1], ascending), higher = TextKey(ordered[i], ascending);
      if (ascending) {
        EXPECT_LT(lower, higher) << i << ": " << Hex(lower) << " | " << Hex(higher);
      } else {
        // A text that begins another sorts after it here: in "a" the 01 that ends the letters is
        // inverted to fe, above the b3 that "ab" has in its place.
        EXPECT_GT(lower, higher) << i << ": " << Hex(lower) << " | " << Hex(higher);
      }
    }
  }
}

// A stored row's text is keyed from its UTF-16 as stored, by the checker and
// the salvage alike: text that UTF-8 cannot hold (an unpaired surrogate)
// keys as its code units, where a trip through UTF-8 would give U+FFFD's key.
// Whether Access is known to key every character is told apart.
TEST(IndexKey, StoredTextKeysFromItsUtf16) {
  // Supplies the page file that the field calls take; the rows under test are made by hand.
  auto db = Database::Open(testing::Jet4Fixture("testV2000.mdb"), "");
  const Column column = ColumnOf(ColumnType::Text);
  struct Case {
    const char* name;
    std::u16string text;
    // True where UTF-8 changes the text. A surrogate pair is one character and survives the trip,
    // so its key stays the same.
    bool viaUtf8Differs;
    // The result AppendIndexKeyField must give. False does not mean that there is no key: the one
    // for œ is made and compared like the others.
    bool attested;
  };
  const std::vector<Case> cases = {
      {"unpaired high surrogate", u"a\xD800z", true, true},
      {"unpaired low surrogate", u"\xDC01", true, true},
      {"surrogate pair", u"x\xD83D\xDE00", false, true},
      {"ß, attested", u"Nu\u00df-", false, true},
      {"œ, unattested", u"\u0153-", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> stored;
    for (char16_t u : c.text) {
      // Units are stored low byte first, so U+D800 becomes 00 d8. Splitting them one by one lets
      // an unpaired surrogate through as it is.
      stored.push_back(static_cast<std::uint8_t>(u & 0xFF));
      stored.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    const RawField field{true, Bytes(stored.data(), stored.size())};
    ByteVec fromField, fromText, viaUtf8;
    std::u16string scratch;
    EXPECT_EQ(AppendIndexKeyField(fromField, db->file(), column, true, field, {kGeneralSortOrderId, 0}, scratch,
                                  "row"),
              c.attested)
        << c.name;
    // Keys the same units without the stored bytes between, so equal keys show that the field call
    // reads every unit unchanged.
    AppendIndexKeyText(fromText, true, &c.text);
    EXPECT_EQ(Hex(fromField), Hex(fromText)) << c.name;
    AppendIndexKeyColumn(viaUtf8, column, true, DecodeField(db->file(), column, field, "row"));
    // Holds in both directions: the keys must differ for unpaired surrogates and must agree for
    // the other texts.
    EXPECT_EQ(viaUtf8 != fromField, c.viaUtf8Differs) << c.name;
  }
}

// A table whose column numbers have gaps (deleted columns), indexed in an
// order of its own.
TableDef ThreeColumnTable() {
  TableDef def;
  def.page = 7;
  def.columns = {ColumnOf(ColumnType::Long), ColumnOf(ColumnType::Text), ColumnOf(ColumnType::Boolean)};
  // Numbers 0, 2 and 5 stand at places 0, 1 and 2. Taking one for the other finds a wrong column
  // or none: number 2 is the text, but place 2 is the boolean.
  def.columns[0].number = 0;
  def.columns[1].number = 2;
  def.columns[2].number = 5;
  return def;
}

TEST(IndexKey, MultiColumnKeysFollowTheIndexOrder) {
  const TableDef def = ThreeColumnTable();
  RealIndex index;
  index.columns = {{5, true}, {2, false}, {0, true}};
  // Values stand in the table's column order, whatever order the index has.
  const std::vector<Value> row = {Null{}, std::string("ab"), true};
  // Column 5 is true and gives 7f 00; column 2 is "ab" descending and gives 80 b5 b3 fe ff 00;
  // column 0 is null and gives 00. The parts follow one another with nothing between them.
  EXPECT_EQ(Hex(EncodeIndexKey(def, index, row)), "7f 00 80 b5 b3 fe ff 00 00");
}

// The first loop passes single values with a sort order given in the call; the second goes through
// EncodeIndexKey, which takes the order from the text column. NotImplemented marks input that the
// encoder does not cover, Corrupt marks input that contradicts the table's definition.
TEST(IndexKey, RefusesWhatItCannotEncode) {
  struct Case {
    const char* name;
    Column column;
    Value value;
    // The sort order's number and version; left empty where the column is not text.
    TextSortOrder order;
    ErrorKind kind;
    const char* message;
  };
  Column text = ColumnOf(ColumnType::Text);
  text.name = "Name";
  // A null holds no text to weigh, yet in sort order 2052 it is refused too, so the order counts
  // before the value does. Order 1033 is refused as well once its version is 1.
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
      // Reached only when nothing is thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      // Looks for a part of the message, so the wording around it may change.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }

  // Through a table: its text column's own sort order, and its columns.
  struct TableCase {
    const char* name;
    std::uint16_t textSortOrder;
    std::vector<IndexColumn> columns;
    // How many of the row's three values are passed on.
    std::size_t values;
    ErrorKind kind;
    const char* message;
  };
  // Number 3 falls in the gap between columns 2 and 5. The short row is refused although the index
  // needs only its first value, because the count is held against the whole table.
  const std::vector<TableCase> tableCases = {
      {"text column in another sort order", 2052, {{2, true}}, 3, ErrorKind::NotImplemented, "sort order 2052"},
      {"index on a missing column", kGeneralSortOrderId, {{3, true}}, 3, ErrorKind::Corrupt, "column 3"},
      {"row shorter than the table", kGeneralSortOrderId, {{0, true}}, 2, ErrorKind::Corrupt, "2 values for 3"},
  };
  for (const TableCase& c : tableCases) {
    // Built anew for each case, since the case's sort order is written into it.
    TableDef def = ThreeColumnTable();
    def.columns[1].codePageOrSort = c.textSortOrder;
    RealIndex index;
    index.columns = c.columns;
    const std::vector<Value> row = {std::int64_t{1}, std::string("ab"), true};
    try {
      EncodeIndexKey(def, index, std::vector<Value>(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(c.values)));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace jet
