// Code page 936 through WideCharToMultiByte must give the bytes the printer
// expects, the same as the ICU/iconv path on Linux, whatever the ANSI code
// page of the machine.
#include <gtest/gtest.h>

#include <string>

#include "printdesk/core/gbk.h"
#include "printdesk/core/printer_commands.h"

namespace windows_test {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct GbkCase {
  const char* name;
  std::string actual;
  std::string expected;
};
void PrintTo(const GbkCase& c, std::ostream* os) { *os << c.name; }

class GbkBytes : public testing::TestWithParam<GbkCase> {};

TEST_P(GbkBytes, MatchPrinterCodePage) { EXPECT_EQ(Hex(GetParam().actual), Hex(GetParam().expected)); }

const std::string kWelcomeGbk =
    "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xB4\xF2\xD3\xA1\xBB\xFA\xB2\xE2\xCA\xD4\xB3\xCC\xD0\xF2!";

INSTANTIATE_TEST_SUITE_P(
    Table, GbkBytes,
    testing::Values(
        GbkCase{"TraditionalCharacter", printdesk::EncodeGbk("繁"), "\xB7\xB1"},
        GbkCase{"WelcomeTextIs23Bytes", printdesk::EncodeGbk("欢迎使用打印机测试程序!"), kWelcomeGbk},
        GbkCase{"WelcomeLineEndsWithLineFeed", printdesk::TextLine("欢迎使用打印机测试程序!"),
                kWelcomeGbk + "\n"},
        GbkCase{"ParallelHeaderIs26Bytes", printdesk::RunHeader(printdesk::PortKind::Parallel),
                "\xB5\xDA" "1\xD0\xD0----- \xB2\xA2\xBF\xDA\xB4\xF2\xD3\xA1 -----\n"},
        GbkCase{"NumberedLine", printdesk::NumberedLine(3, "繁"), "\xB5\xDA" "3\xD0\xD0:\xB7\xB1\n"},
        GbkCase{"EuroSignOfCodePage936", printdesk::EncodeGbk("\xE2\x82\xAC"), "\x80"},
        // Each character GBK lacks becomes one '?', also one outside the BMP
        // (two UTF-16 units on Windows), and so does each broken sequence.
        GbkCase{"HangulOutsideGbk", printdesk::EncodeGbk("a한b"), "a?b"},
        GbkCase{"EmojiOutsideGbk", printdesk::EncodeGbk("a\xF0\x9F\x98\x80" "b"), "a?b"},
        GbkCase{"StrayContinuationByte", printdesk::EncodeGbk("a\x80" "b"), "a?b"},
        GbkCase{"SequenceCutOffAtEnd", printdesk::EncodeGbk("ab\xE7\xB9"), "ab?"},
        GbkCase{"LeadByteFollowedByAscii", printdesk::EncodeGbk("\xE7" "A\xE7\xB9\x81"), "?A\xB7\xB1"}),
    [](const testing::TestParamInfo<GbkCase>& info) { return info.param.name; });

}  // namespace
}  // namespace windows_test
