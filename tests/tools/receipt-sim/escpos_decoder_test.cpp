/*
 * Checks the receipt that EscPosDecoder makes of a printer's byte stream. Each table case pairs
 * raw bytes with the transcript lines expected of them, and runs twice: fed whole, and fed in two
 * parts at every possible cut. Events are compared as the text Describe gives, so its wording is
 * under test too. feed() returns the events completed so far, and finish() must come last, to give
 * up what is still pending.
 */
#include "escpos_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace receipt {
namespace {

std::vector<std::string> Transcript(const std::vector<ReceiptEvent>& events) {
  std::vector<std::string> lines;
  for (const ReceiptEvent& event : events) lines.push_back(Describe(event));
  return lines;
}

// Without the events of finish(), a stream that stops early would lose its end: "x\n" followed by
// 1B 70 00 gives the text line from feed() and the unfinished command only at the end.
std::vector<std::string> DecodeWhole(std::string_view bytes) {
  EscPosDecoder decoder;
  std::vector<ReceiptEvent> events = decoder.feed(bytes);
  for (ReceiptEvent& event : decoder.finish()) events.push_back(std::move(event));
  return Transcript(events);
}

struct StreamCase {
  const char* name;
  // Streams holding a zero byte are built with an explicit length, because a plain literal would
  // end at that byte: 1B 70 00 3C FF would shrink to 1B 70.
  std::string bytes;
  std::vector<std::string> transcript;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ByteStream : public testing::TestWithParam<StreamCase> {};

TEST_P(ByteStream, DecodesAsThePrinterWould) {
  EXPECT_EQ(DecodeWhole(GetParam().bytes), GetParam().transcript);
}

// Any split of the stream between reads must give the same receipt.
TEST_P(ByteStream, SameReceiptWhateverTheSplit) {
  const std::string& bytes = GetParam().bytes;
  // Cuts run from 1 to size - 1, so both parts have bytes. Some fall inside a command or between
  // the two bytes of a GBK character. A one-byte stream has no cut and passes without a check.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    EscPosDecoder decoder;
    std::vector<ReceiptEvent> events = decoder.feed(std::string_view(bytes).substr(0, cut));
    for (ReceiptEvent& e : decoder.feed(std::string_view(bytes).substr(cut))) events.push_back(e);
    for (ReceiptEvent& e : decoder.finish()) events.push_back(e);
    EXPECT_EQ(Transcript(events), GetParam().transcript) << "split at " << cut;
  }
}

// Pulse times count in units of 2 ms: 3C is 60, shown as 120 ms, and FF is 255, shown as 510 ms.
// Commands come out at once while text waits for its line feed, hence the drawer line ahead of
// "abc". Some literals are broken in two so that a hex escape does not swallow the letter or digit
// after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteStream,
    testing::Values(
        StreamCase{"GbkLines",
                   "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3!\n\xB5\xDA" "2\xD0\xD0:abc\n",
                   {"text    欢迎使用!", "text    第2行:abc"}},
        StreamCase{"EmptyLine", "\n", {"text    "}},
        StreamCase{"DrawerPulseOfTheConsole", std::string("\x1B\x70\x00\x3C\xFF", 5),
                   {"drawer  pin 2, on 120 ms, off 510 ms"}},
        StreamCase{"DrawerPulseOnPin5AsciiForm", "\x1B\x70" "1\x19\x32",
                   {"drawer  pin 5, on 50 ms, off 100 ms"}},
        StreamCase{"DrawerPulseWithBadConnectorIsShownAsBytes", "\x1B\x70\x07\x01\x01",
                   {"hex     1B 70 07 01 01"}},
        StreamCase{"PulseFiresBeforeTheLineItInterrupts",
                   std::string("ab\x1B\x70\x00\x3C\xFF" "c\n", 9),
                   {"drawer  pin 2, on 120 ms, off 510 ms", "text    abc"}},
        StreamCase{"KnownCommandsByName", "\x1B@\x1B" "a\x01\x1DV\x42\x03",
                   {"command ESC @ initialise printer [1B 40]",
                    "command ESC a justification [1B 61 01]",
                    "command GS V cut paper [1D 56 42 03]"}},
        StreamCase{"PrintAndFeedPrintsTheBufferedText", "abc\x1B" "d\x02",
                   {"partial abc", "command ESC d print and feed lines [1B 64 02]"}},
        StreamCase{"UnknownEscapeAndStrayControlByte", std::string("\x1Bz\x00" "x\n", 5),
                   {"hex     1B 7A", "hex     00", "text    x"}},
        StreamCase{"ZeroByteInsideTextDoesNotEndTheLine", std::string("a\x00" "b\n", 4),
                   {"hex     00", "text    ab"}},
        StreamCase{"StreamEndingMidLine", "\xB7\xB1", {"partial 繁"}},
        StreamCase{"StreamEndingMidCommand", std::string("x\n\x1B\x70\x00", 5),
                   {"text    x", "hex     1B 70 00"}},
        StreamCase{"InvalidGbkPairIsReplaced", "a\x81\x20" "b\n", {"text    a\xEF\xBF\xBD b"}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(EscPosDecoder, SplitCommandWaitsForItsLastByte) {
  EscPosDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1B\x70").empty());
  // The length is needed here as well: the part starts with a zero byte, so a plain literal would
  // feed nothing.
  EXPECT_TRUE(decoder.feed(std::string("\x00\x3C", 2)).empty());
  std::vector<ReceiptEvent> events = decoder.feed("\xFF");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ReceiptEvent::Kind::Drawer);
  EXPECT_EQ(events[0].bytes, std::string("\x1B\x70\x00\x3C\xFF", 5));
  // The finished command must leave nothing pending, or its bytes would be reported a second time.
  EXPECT_TRUE(decoder.finish().empty());
}

}  // namespace
}  // namespace receipt
