/*
 * Feeds EncodeGbk text that GBK cannot hold and malformed UTF-8, and checks that each becomes a
 * single question mark while the text around it survives.
 */
#include "printdesk/core/gbk.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

#include <string>

namespace printdesk {
namespace {

using test_support::Hex;

struct GbkCase {
  const char* name;
  std::string utf8;
  std::string expected;
};

class GbkReplacement : public testing::TestWithParam<GbkCase> {};

TEST_P(GbkReplacement, UnencodableCharacterBecomesOneQuestionMark) {
  EXPECT_EQ(Hex(EncodeGbk(GetParam().utf8)), Hex(GetParam().expected));
}

// Literals are split after an escape because a hex escape takes in every hex digit that follows,
// so the b would join \x80. In LeadByteFollowedByAscii only the lone E7 is replaced and the A
// after it is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, GbkReplacement,
    testing::Values(
        GbkCase{"EmojiOutsideGbk", "a\xF0\x9F\x98\x80" "b", "a?b"},
        GbkCase{"StrayContinuationByte", "a\x80" "b", "a?b"},
        GbkCase{"InvalidLeadByte", "\xFF" "abc", "?abc"},
        GbkCase{"SequenceCutOffAtEnd", "ab\xE7\xB9", "ab?"},
        GbkCase{"LeadByteFollowedByAscii", "\xE7" "A\xE7\xB9\x81", "?A\xB7\xB1"},
        GbkCase{"EuroSignOfCodePage936", "\xE2\x82\xAC", "\x80"},
        GbkCase{"HangulOutsideGbk", "a한b", "a?b"}),
    [](const testing::TestParamInfo<GbkCase>& info) { return info.param.name; });

TEST(EncodeGbk, LongTextIsConvertedWhole) {
  // Longer than any internal conversion buffer, with a replacement in the middle.
  std::string utf8, expected;
  for (int i = 0; i < 500; ++i) {
    utf8 += "繁";
    expected += "\xB7\xB1";
  }
  utf8 += "\xF0\x9F\x98\x80";
  expected += "?";
  // The x makes two-byte codes start at odd and even offsets in turn.
  for (int i = 0; i < 500; ++i) {
    utf8 += "x繁";
    expected += "x\xB7\xB1";
  }
  EXPECT_EQ(EncodeGbk(utf8), expected);
}

}  // namespace
}  // namespace printdesk
