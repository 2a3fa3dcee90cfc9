/*
 * Runs ConvertToInt32 over a table of texts, where nullopt marks input that must be refused and so
 * stays distinct from a valid zero such as "-0".
 */
#include "printdesk/core/int_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace printdesk {
namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ConvertToInt32Test : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertToInt32Test, ReadsTextAsTheConsoleDoes) {
  EXPECT_EQ(ConvertToInt32(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Blanks may lead but not trail, and a sign goes with decimal digits only, so "-1" is read and
// "-$10" is refused. Hexadecimal is taken as a 32-bit pattern: $80000000 is INT32_MIN, while
// decimal 2147483648 is refused. The twenty nines exceed even an unsigned 64-bit integer, so they
// also catch an overflowing accumulator.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertToInt32Test,
    ::testing::Values(
        // Decimal, with blanks and signs.
        Case{"9600", 9600}, Case{"  19200", 19200}, Case{"\t42", 42}, Case{"+7", 7},
        Case{"-1", -1}, Case{"-0", 0}, Case{"007", 7},
        // Every hexadecimal prefix.
        Case{"0x2580", 9600}, Case{"0X2580", 9600}, Case{"$2580", 9600}, Case{"x2580", 9600},
        Case{"X2580", 9600}, Case{"$ff", 255}, Case{" $aBcD", 0xABCD},
        // Hexadecimal takes 32 bits and wraps into the sign.
        Case{"$7FFFFFFF", 2147483647}, Case{"$FFFFFFFF", -1}, Case{"$80000000", INT32_MIN},
        Case{"$100000000", std::nullopt}, Case{"$", std::nullopt}, Case{"0x", std::nullopt},
        Case{"-$10", std::nullopt}, Case{"+0x10", std::nullopt}, Case{"$1g", std::nullopt},
        // The signed 32-bit range, exactly.
        Case{"2147483647", 2147483647}, Case{"2147483648", std::nullopt},
        Case{"-2147483648", INT32_MIN}, Case{"-2147483649", std::nullopt},
        Case{"99999999999999999999", std::nullopt},
        // Nothing may follow, nothing may be missing.
        Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"+", std::nullopt},
        Case{"-", std::nullopt}, Case{"96 00", std::nullopt}, Case{"9600 ", std::nullopt},
        Case{"12abc", std::nullopt}, Case{"abc", std::nullopt}, Case{"1.5", std::nullopt},
        Case{"--1", std::nullopt}, Case{"１２", std::nullopt}));

}  // namespace
}  // namespace printdesk
