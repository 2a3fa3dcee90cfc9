#pragma once
// The byte strings the console sends to the receipt printer. Every job builds
// its payload here, so the serial side, the parallel side and the continuous
// tests send the same bytes for the same request.

#include <string>
#include <string_view>

namespace printdesk {

// Bytes with an explicit length. The drawer command holds a zero byte, so a
// payload must never be measured or cut as a C string.
using Payload = std::string;

enum class PortKind { Serial, Parallel };

// The line text in GBK followed by a single line feed (never a carriage return).
Payload TextLine(std::string_view utf8Text);

// ESC p 0 60 255: pulse on drawer pin 2 for 120 ms, then off for 510 ms.
Payload DrawerPulse();

// "第1行----- 串口打印 -----" or "第1行----- 并口打印 -----", each followed by a
// line feed: 26 bytes. The serial run's header used to lack the line feed,
// which glued it to the run's second line on paper.
Payload RunHeader(PortKind kind);

// "第" + n + "行:" + text + line feed; n in plain decimal digits, text untrimmed.
Payload NumberedLine(long long n, std::string_view utf8Text);

}  // namespace printdesk
