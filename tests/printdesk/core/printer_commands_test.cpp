/*
 * Compares the payloads built for the printer with byte sequences written out by hand.
 * PayloadBytes takes each finished payload from a table and compares it as hex, which keeps zero
 * and non-ASCII bytes readable. Two further tests check lengths, which follow from the fixed parts
 * of each line.
 */
#include "printdesk/core/printer_commands.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

#include <string>
#include <vector>

namespace printdesk {
namespace {

// Takes unsigned char because values such as 0xB5 in braces would be a narrowing error where char
// is signed.
Payload Bytes(std::initializer_list<unsigned char> bytes) {
  return Payload(bytes.begin(), bytes.end());
}

using test_support::Hex;

struct PayloadCase {
  const char* name;
  Payload actual;
  Payload expected;
};

class PayloadBytes : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadBytes, MatchesThePrinterBytes) {
  EXPECT_EQ(Hex(GetParam().actual), Hex(GetParam().expected));
}

// Both header texts leave out the final line feed, which the table adds to the expected value.
const Payload kSerialHeaderText = Bytes({0xB5, 0xDA, '1', 0xD0, 0xD0, '-', '-', '-', '-', '-', ' ',
                                         0xB4, 0xAE, 0xBF, 0xDA, 0xB4, 0xF2, 0xD3, 0xA1, ' ',
                                         '-', '-', '-', '-', '-'});
const Payload kParallelHeaderText = Bytes({0xB5, 0xDA, '1', 0xD0, 0xD0, '-', '-', '-', '-', '-',
                                           ' ', 0xB2, 0xA2, 0xBF, 0xDA, 0xB4, 0xF2, 0xD3, 0xA1,
                                           ' ', '-', '-', '-', '-', '-'});

INSTANTIATE_TEST_SUITE_P(
    Table, PayloadBytes,
    testing::Values(
        PayloadCase{"AsciiLine", TextLine("abc"), Bytes({'a', 'b', 'c', 0x0A})},
        PayloadCase{"EmptyLineIsOneLineFeed", TextLine(""), Bytes({0x0A})},
        PayloadCase{"WelcomeLineIsGbkPlusLineFeed", TextLine("欢迎使用打印机测试程序!"),
                    Bytes({0xBB, 0xB6, 0xD3, 0xAD, 0xCA, 0xB9, 0xD3, 0xC3, 0xB4, 0xF2, 0xD3, 0xA1,
                           0xBB, 0xFA, 0xB2, 0xE2, 0xCA, 0xD4, 0xB3, 0xCC, 0xD0, 0xF2, '!', 0x0A})},
        PayloadCase{"TraditionalCharacterHasAGbkCode", TextLine("繁"), Bytes({0xB7, 0xB1, 0x0A})},
        PayloadCase{"DrawerPulseKeepsItsZeroByte", DrawerPulse(),
                    Bytes({0x1B, 0x70, 0x00, 0x3C, 0xFF})},
        PayloadCase{"SerialHeaderEndsWithLineFeed", RunHeader(PortKind::Serial),
                    kSerialHeaderText + "\n"},
        PayloadCase{"ParallelHeader", RunHeader(PortKind::Parallel), kParallelHeaderText + "\n"},
        PayloadCase{"NumberedLineWithEmptyText", NumberedLine(2, ""),
                    Bytes({0xB5, 0xDA, '2', 0xD0, 0xD0, ':', 0x0A})},
        PayloadCase{"NumberedLineKeepsSpacesOfText", NumberedLine(10, " a b "),
                    Bytes({0xB5, 0xDA, '1', '0', 0xD0, 0xD0, ':', ' ', 'a', ' ', 'b', ' ', 0x0A})},
        PayloadCase{"NumberedLineWithChineseText", NumberedLine(999999, "繁"),
                    Bytes({0xB5, 0xDA, '9', '9', '9', '9', '9', '9', 0xD0, 0xD0, ':', 0xB7, 0xB1,
                           0x0A})}),
    [](const testing::TestParamInfo<PayloadCase>& info) { return info.param.name; });

// Five bytes for the line number with its GBK characters, five dashes, a space, eight bytes for
// four GBK characters, a space, five dashes and the line feed: 5 + 5 + 1 + 8 + 1 + 5 + 1 = 26.
TEST(RunHeader, BothPortsAre26Bytes) {
  EXPECT_EQ(RunHeader(PortKind::Serial).size(), 26u);
  EXPECT_EQ(RunHeader(PortKind::Parallel).size(), 26u);
}

// The six fixed bytes are two GBK characters of two bytes each, the colon and the line feed. For
// 123456789012 and "abc" that gives 6 + 12 + 3 = 21; this number also needs more than 32 bits, so
// a narrower parameter would show.
TEST(NumberedLine, LengthIsSixPlusDigitsPlusText) {
  for (long long n : {2LL, 9LL, 10LL, 123456789012LL})
    EXPECT_EQ(NumberedLine(n, "abc").size(), 6 + std::to_string(n).size() + 3) << n;
}

}  // namespace
}  // namespace printdesk
