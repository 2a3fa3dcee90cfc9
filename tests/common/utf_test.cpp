#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"

namespace common {
namespace {

// Both directions on text that survives the round trip.
struct RoundTrip {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

const RoundTrip kRoundTrips[] = {
    {"Empty", "", u""},
    {"Ascii", "MSysObjects 42\n", u"MSysObjects 42\n"},
    {"TwoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"Chinese", "\xE6\x95\xB0\xE6\x8D\xAE\xE4\xBC\x98\xE5\x8C\x96", u"\u6570\u636E\u4F18\u5316"},  // 数据优化
    {"LastOfTheBasicPlane", "\xEF\xBF\xBF", u"\uFFFF"},
    {"SurrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},            // U+1F600
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},          // U+10FFFF
    {"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

class UtfRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(UtfRoundTrip, ConvertsBothWays) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(Utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Text, UtfRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Broken input: what Jet text and passwords from outside may hold. The
// conversion never fails; the replacement character stands in.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  for (const Case& c : {Case{u"\xD83D", replacement},
                        Case{u"\xDE00", replacement},
                        Case{u"a\xD83D" u"b", "a" + replacement + "b"},
                        Case{u"\xDE00\xD83D", replacement + replacement},  // the wrong order
                        Case{u"\xD83D\xD83D\xDE00", replacement + "\xF0\x9F\x98\x80"}}) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << ::testing::PrintToString(c.utf16);
  }
}

TEST(Utf8ToUtf16, BadLeadBytesAndCutSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  for (const Case& c : {
           Case{"\x80", u"\uFFFD"},                     // a continuation byte alone
           Case{"a\xFF" "b", u"a\uFFFDb"},              // no sequence starts with 0xFF
           Case{"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // five-byte form
           Case{"\xE6\x95", u"\uFFFD\uFFFD"},           // cut off by the end: each byte replaced
           Case{"a\xF0\x9F\x98", u"a\uFFFD\uFFFD\uFFFD"},
           // Continuation bytes are not checked: the next byte is taken
           // whatever it is, its low six bits as the payload.
           Case{"\xC3" "A", u"\u00C1"},
       }) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << ::testing::PrintToString(c.utf8);
  }
}

#if defined(_WIN32)
TEST(Utf8ToWide, IsUtf16ForTheWin32Calls) {
  EXPECT_EQ(Utf8ToWide("data\\\xE6\x95\xB0\xE6\x8D\xAE.mdb"), L"data\\\u6570\u636E.mdb");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
  EXPECT_EQ(WideToUtf8(L"\u6570\u636E"), "\xE6\x95\xB0\xE6\x8D\xAE");
  EXPECT_EQ(WideToUtf8(std::wstring(1, L'\xD800')), "\xEF\xBF\xBD");
}
#endif

}  // namespace
}  // namespace common
