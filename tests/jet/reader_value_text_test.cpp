// The text form of values printed by jetutil dump, which other readers' output is normalised into.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "jet/table/value_text.h"

namespace jet {
namespace {

// Expected texts are what JavaScript's String(number) prints.
TEST(ReaderValueText, DoublesPrintShortestAsJavaScriptDoes) {
  struct Case {
    double value;
    const char* text;
  };
  // The pairs sit on both sides of the switch to exponent form: 1e20 is written out in full while
  // 1e21 is not, and 1e-6 stays plain while 1.5e-7 does not. Negative zero loses its sign.
  for (const Case& c : {Case{0.0, "0"}, Case{-0.0, "0"}, Case{1.0, "1"}, Case{-2.5, "-2.5"}, Case{0.1, "0.1"},
                        Case{static_cast<double>(0.1f), "0.10000000149011612"}, Case{1e21, "1e+21"},
                        Case{1e20, "100000000000000000000"}, Case{123456789.125, "123456789.125"},
                        Case{1e-6, "0.000001"}, Case{1.5e-7, "1.5e-7"}, Case{5e-324, "5e-324"},
                        Case{1.7976931348623157e308, "1.7976931348623157e+308"}, Case{0.3 - 0.1, "0.19999999999999998"},
                        Case{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                        Case{-std::numeric_limits<double>::infinity(), "-Infinity"}}) {
    EXPECT_EQ(FormatDouble(c.value), c.text);
  }
}

TEST(ReaderValueText, DatesCountFromDecember1899ToTheSecond) {
  struct Case {
    double days;
    const char* text;
  };
  // Day 2 is 1900-01-01, so 1 February is day 33 and day 60 falls on 28 February. For -1.25 the
  // whole part steps back to 29 December and the fraction 0.25 adds six hours. 1e300 is far
  // outside the calendar and falls back to the number form.
  for (const Case& c : {Case{0, "1899-12-30 00:00:00"}, Case{1, "1899-12-31 00:00:00"},
                        Case{36526.5, "2000-01-01 12:00:00"}, Case{60, "1900-02-28 00:00:00"},
                        Case{61, "1900-03-01 00:00:00"},  // 1900 is no leap year
                        Case{36585, "2000-02-29 00:00:00"},
                        // Before 1899-12-30 the time still counts forward from midnight.
                        Case{-1.25, "1899-12-29 06:00:00"}, Case{-0.5, "1899-12-30 12:00:00"},
                        Case{1.0 - 0.4 / 86400, "1899-12-31 00:00:00"},  // rounds to the next day
                        Case{2958465.999988426, "9999-12-31 23:59:59"}, Case{-657434, "0100-01-01 00:00:00"},
                        Case{1e300, "1e+300"}}) {
    EXPECT_EQ(FormatDateTime(c.days), c.text) << c.days;
  }
}

TEST(ReaderValueText, TextStaysOneFieldOnOneLine) {
  EXPECT_EQ(EscapeText("plain 中文"), "plain 中文");
  EXPECT_EQ(EscapeText("a\tb\nc\r\nd\\e"), "a\\tb\\nc\\r\\nd\\\\e");
  // Control bytes become \x and two lowercase hex digits, while the non-ASCII text above passes
  // through unchanged.
  EXPECT_EQ(EscapeText(std::string("\x01\x1f\x7f", 3)), "\\x01\\x1f\\x7f");
  EXPECT_EQ(EscapeText("\\N"), "\\\\N");  // text that spells NULL is not NULL
}

TEST(ReaderValueText, EachTypeHasOneForm) {
  Column c;
  Guid g;
  // Bytes 00, 11, 22 up to FF make the order visible: the first group prints its four bytes
  // reversed, the next two groups their pairs reversed, and the last eight bytes in order.
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<std::uint8_t>(i * 17);
  Decimal d;
  // The magnitude is big-endian, so the last byte is the lowest: 0x30 * 256 + 0x39 = 12345, and
  // scale 3 makes it 12.345.
  d.magnitude[15] = 0x39;  // 12345 = 0x3039
  d.magnitude[14] = 0x30;
  d.scale = 3;
  Decimal negativeZero;
  negativeZero.negative = true;
  negativeZero.scale = 2;
  Decimal big;
  big.magnitude.fill(0xFF);  // 2^128 - 1
  struct Case {
    Value value;
    const char* text;
  };
  // Currency counts ten-thousandths and keeps four decimals, so 50000 is "5.0000". INT64_MIN has
  // no positive counterpart in 64 bits, so a plain negation before printing would overflow.
  for (const Case& c2 : {Case{Null{}, "\\N"}, Case{true, "true"}, Case{false, "false"},
                         Case{std::int64_t{-32768}, "-32768"}, Case{Currency{-12345}, "-1.2345"},
                         Case{Currency{50000}, "5.0000"}, Case{Currency{INT64_MIN}, "-922337203685477.5808"},
                         Case{g, "{33221100-5544-7766-8899-AABBCCDDEEFF}"}, Case{d, "12.345"},
                         Case{negativeZero, "0"}, Case{big, "340282366920938463463374607431768211455"},
                         Case{Binary{0x00, 0xAB, 0x10}, "00ab10"}, Case{Binary{}, ""},
                         Case{std::string("x\ty"), "x\\ty"}, Case{2.5f, "2.5"}}) {
    EXPECT_EQ(FormatValue(c, c2.value), c2.text);
  }
  Decimal trailing = d;
  trailing.scale = 1;  // 1234.5
  trailing.magnitude[15] = 0x3A;  // 12346 -> 1234.6
  EXPECT_EQ(FormatValue(c, trailing), "1234.6");
  // 0x2710 is 10000. Only the zero behind the decimal point is dropped; those of the whole part
  // stay.
  trailing.magnitude[14] = 0x27;
  trailing.magnitude[15] = 0x10;  // 10000 -> 1000.0 -> "1000"
  EXPECT_EQ(FormatValue(c, trailing), "1000");
}

}  // namespace
}  // namespace jet
