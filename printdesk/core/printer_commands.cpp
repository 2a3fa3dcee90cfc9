/*
 * Builds the printer's byte strings; text goes through TextLine, which encodes it before adding
 * the line feed.
 */
#include "printdesk/core/printer_commands.h"

#include "printdesk/core/gbk.h"

namespace printdesk {

namespace {
constexpr char kLineFeed = '\x0A';
}

Payload TextLine(std::string_view utf8Text) {
  Payload bytes = EncodeGbk(utf8Text);
  bytes.push_back(kLineFeed);
  return bytes;
}

Payload DrawerPulse() {
  static constexpr char kPulse[] = {'\x1B', '\x70', '\x00', '\x3C', '\xFF'};
  // The explicit size keeps all five bytes; read as a C string, the pulse would end after two.
  return Payload(kPulse, sizeof kPulse);
}

Payload RunHeader(PortKind kind) {
  return TextLine(kind == PortKind::Serial ? "第1行----- 串口打印 -----"
                                           : "第1行----- 并口打印 -----");
}

Payload NumberedLine(long long n, std::string_view utf8Text) {
  std::string text = "第" + std::to_string(n) + "行:";
  text.append(utf8Text);
  return TextLine(text);
}

}  // namespace printdesk
