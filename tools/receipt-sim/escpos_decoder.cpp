/*
 * Turns a printer's bytes into a list of events. feed() and finish() both run decode(), which
 * moves text bytes into line_ and cuts commands out of pending_, where an incomplete command stays
 * for the next call. Text becomes an event only when printLine() runs: at a line feed, at a cut,
 * at a command that prints first, or at the end. A mode or drawer command in mid-line is therefore
 * reported ahead of the text that preceded it. finish() belongs after the last feed(), since it
 * stops waiting and reports what is left.
 */
#include "escpos_decoder.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace receipt {

namespace {

constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kDLE = 0x10;
constexpr unsigned char kESC = 0x1B;
constexpr unsigned char kFS = 0x1C;
constexpr unsigned char kGS = 0x1D;

// A command of fixed length: its two opening bytes (or one, for the single
// control characters), then `arguments` bytes.
struct CommandInfo {
  unsigned char first;
  unsigned char second;  // 0 for a one-byte command
  int arguments;
  const char* name;
  bool printsLine;       // the printer prints its buffered text before acting
};

// The commands of the ESC/POS family that receipt printers of this class
// understand; anything else is shown as bytes.
constexpr CommandInfo kCommands[] = {
    {0x09, 0, 0, "HT horizontal tab", false},
    {0x0C, 0, 0, "FF print and eject page", true},
    {0x0D, 0, 0, "CR carriage return", false},
    {0x18, 0, 0, "CAN cancel page data", false},
    {kDLE, 0x04, 1, "DLE EOT real-time status request", false},
    {kDLE, 0x05, 1, "DLE ENQ real-time request", false},
    {kDLE, 0x14, 3, "DLE DC4 real-time command", false},
    {kESC, ' ', 1, "ESC SP character right spacing", false},
    {kESC, '!', 1, "ESC ! select print mode", false},
    {kESC, '$', 2, "ESC $ absolute print position", false},
    {kESC, '-', 1, "ESC - underline mode", false},
    {kESC, '2', 0, "ESC 2 default line spacing", false},
    {kESC, '3', 1, "ESC 3 set line spacing", false},
    {kESC, '=', 1, "ESC = select peripheral device", false},
    {kESC, '@', 0, "ESC @ initialise printer", false},
    {kESC, 'E', 1, "ESC E emphasised mode", false},
    {kESC, 'G', 1, "ESC G double-strike mode", false},
    {kESC, 'J', 1, "ESC J print and feed paper", true},
    {kESC, 'M', 1, "ESC M select character font", false},
    {kESC, 'R', 1, "ESC R international character set", false},
    {kESC, 'a', 1, "ESC a justification", false},
    {kESC, 'c', 2, "ESC c paper sensor or panel setting", false},
    {kESC, 'd', 1, "ESC d print and feed lines", true},
    {kESC, 't', 1, "ESC t character code table", false},
    {kESC, '{', 1, "ESC { upside-down mode", false},
    {kFS, '!', 1, "FS ! Chinese character print mode", false},
    {kFS, '&', 0, "FS & Chinese character mode", false},
    {kFS, '-', 1, "FS - Chinese character underline", false},
    {kFS, '.', 0, "FS . cancel Chinese character mode", false},
    {kGS, '!', 1, "GS ! character size", false},
    {kGS, 'B', 1, "GS B reverse printing", false},
    {kGS, 'H', 1, "GS H bar code text position", false},
    {kGS, 'L', 2, "GS L left margin", false},
    {kGS, 'W', 2, "GS W print area width", false},
    {kGS, 'a', 1, "GS a automatic status back", false},
    {kGS, 'h', 1, "GS h bar code height", false},
    {kGS, 'r', 1, "GS r transmit status", false},
    {kGS, 'w', 1, "GS w bar code width", false},
};

// Looks a command up by its opening bytes, or returns null. Entries with second == 0 match on the
// first byte alone, so an introducer must not be given such an entry: it would hide the entries
// after it that share its first byte.
const CommandInfo* FindCommand(unsigned char first, int second) {
  for (const CommandInfo& info : kCommands) {
    if (info.first != first) continue;
    if (info.second == 0 || info.second == second) return &info;
  }
  return nullptr;
}

bool IsIntroducer(unsigned char byte) {
  return byte == kESC || byte == kGS || byte == kFS || byte == kDLE;
}

ReceiptEvent Unknown(std::string bytes) {
  ReceiptEvent event;
  event.kind = ReceiptEvent::Kind::Unknown;
  event.bytes = std::move(bytes);
  return event;
}

ReceiptEvent Command(const char* name, std::string bytes) {
  ReceiptEvent event;
  event.kind = ReceiptEvent::Kind::Command;
  event.text = name;
  event.bytes = std::move(bytes);
  return event;
}

}  // namespace

// Compares every field, whatever the kind, so a field added to ReceiptEvent has to be added here
// too.
bool operator==(const ReceiptEvent& a, const ReceiptEvent& b) {
  return a.kind == b.kind && a.text == b.text && a.bytes == b.bytes &&
         a.terminated == b.terminated && a.pin == b.pin && a.onMs == b.onMs &&
         a.offMs == b.offMs;
}

std::vector<ReceiptEvent> EscPosDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<ReceiptEvent> out;
  decode(out, false);
  return out;
}

// Leftover command bytes are reported first, then the unfinished line, even though that text
// arrived earlier.
std::vector<ReceiptEvent> EscPosDecoder::finish() {
  std::vector<ReceiptEvent> out;
  decode(out, true);
  if (!line_.empty()) printLine(out, false);
  return out;
}

// Also called with an empty line_ at a bare line feed, which gives a Text event with no text: a
// blank line on the paper. The other callers check for an empty line first.
void EscPosDecoder::printLine(std::vector<ReceiptEvent>& out, bool terminated) {
  ReceiptEvent event;
  event.kind = ReceiptEvent::Kind::Text;
  event.text = DecodeGbk(line_);
  event.bytes = std::move(line_);
  event.terminated = terminated;
  // A moved-from string has an unspecified value, so line_ is emptied explicitly before the next
  // line collects in it.
  line_.clear();
  out.push_back(std::move(event));
}

void EscPosDecoder::decode(std::vector<ReceiptEvent>& out, bool atEnd) {
  // An alias of pending_, not a copy: the loop only advances i, and the consumed bytes are erased
  // once, after it ends.
  const std::string& in = pending_;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto byte = static_cast<unsigned char>(in[i]);
    if (byte == kLF) {
      printLine(out, true);
      ++i;
      continue;
    }
    // Printable ASCII and both bytes of a GBK character (trail bytes are
    // never below 0x40, so they cannot be mistaken for a command).
    if (byte >= 0x20 && byte != 0x7F) {
      // Kept as GBK until the line is printed, so a character whose two bytes come in different
      // feed() calls is whole again before conversion.
      line_.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }

    const std::size_t left = in.size() - i;
    if (IsIntroducer(byte) && left < 2) {
      if (atEnd) out.push_back(Unknown(in.substr(i)));
      // Before the end of the stream i stays on the introducer, so it remains in pending_ until
      // its second byte arrives.
      i = atEnd ? in.size() : i;
      break;
    }
    // No table entry has -1 as its second byte, so a lone control character can match only a
    // one-byte entry.
    const int second = IsIntroducer(byte) ? static_cast<unsigned char>(in[i + 1]) : -1;

    std::size_t length = 0;  // of the whole command, once known
    if (byte == kESC && second == 'p') {
      // ESC p, a pin selector and two times. It is handled apart from kCommands because it becomes
      // a Drawer event, and GS V because its length depends on its third byte.
      length = 5;
    } else if (byte == kGS && second == 'V') {
      // Cut: m = 65/66 take a feed amount as well.
      if (left < 3) length = 3;
      else length = (in[i + 2] == 65 || in[i + 2] == 66) ? 4 : 3;
    } else if (const CommandInfo* info = FindCommand(byte, second)) {
      // ESC $ gives 2 + 2 = 4 bytes, a horizontal tab 1 + 0 = 1.
      length = (info->second ? 2 : 1) + static_cast<std::size_t>(info->arguments);
    } else {
      // Unknown: an introducer and the byte naming the command, or one
      // stray control byte.
      out.push_back(Unknown(in.substr(i, IsIntroducer(byte) ? 2 : 1)));
      // The length of an unknown command's arguments cannot be told, so decoding resumes right
      // after its name: 1B 7A 41 gives an Unknown event for 1B 7A, and then 41 is taken as the
      // text "A".
      i += IsIntroducer(byte) ? 2 : 1;
      continue;
    }

    if (left < length) {
      if (atEnd) {
        out.push_back(Unknown(in.substr(i)));
        i = in.size();
      }
      break;  // wait for the rest of the command
    }

    std::string bytes = in.substr(i, length);
    i += length;
    if (byte == kESC && second == 'p') {
      const auto m = static_cast<unsigned char>(bytes[2]);
      // The selector may be a number or an ASCII digit. Any other value makes the whole five bytes
      // Unknown, so none of them leaks into the text.
      if (m != 0 && m != 1 && m != '0' && m != '1') {
        out.push_back(Unknown(std::move(bytes)));
        continue;
      }
      ReceiptEvent event;
      event.kind = ReceiptEvent::Kind::Drawer;
      event.pin = (m == 0 || m == '0') ? 2 : 5;
      // Times are sent in units of 2 ms: 1B 70 00 3C FF means pin 2, on for 60 * 2 = 120 ms, off
      // for 255 * 2 = 510 ms.
      event.onMs = static_cast<unsigned char>(bytes[3]) * 2;
      event.offMs = static_cast<unsigned char>(bytes[4]) * 2;
      event.bytes = std::move(bytes);
      out.push_back(std::move(event));
    } else if (byte == kGS && second == 'V') {
      // Buffered text goes out before the cut so that it lands on the paper above it.
      if (!line_.empty()) printLine(out, false);
      out.push_back(Command("GS V cut paper", std::move(bytes)));
    } else {
      // Cannot be null here: the same lookup succeeded when the length was worked out, and unknown
      // bytes never get this far.
      const CommandInfo* info = FindCommand(byte, second);
      if (info->printsLine && !line_.empty()) printLine(out, false);
      out.push_back(Command(info->name, std::move(bytes)));
    }
  }
  pending_.erase(0, i);
}

std::string DecodeGbk(std::string_view gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("GBK decoding is not available");
  std::string out;
  // iconv takes a non-const pointer to its input but does not write through it.
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char buffer[512];
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // A full buffer is not an error: what was converted has been appended, and iconv has moved in
    // and inLeft on, so the loop carries on from there.
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += "\xEF\xBF\xBD";  // U+FFFD
    // Only one byte is skipped, so a valid byte after a stray lead byte survives: C4 20 becomes
    // U+FFFD and a space. A lead byte cut off at the end of the text is replaced the same way.
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  return out;
}

std::string HexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Taking each byte as unsigned char keeps values from 0x80 up from giving a negative index: B4
  // yields digits 11 and 4.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The tags are padded to eight characters so that the details line up in a transcript.
std::string Describe(const ReceiptEvent& event) {
  switch (event.kind) {
    case ReceiptEvent::Kind::Text:
      return (event.terminated ? "text    " : "partial ") + event.text;
    case ReceiptEvent::Kind::Drawer:
      return "drawer  pin " + std::to_string(event.pin) + ", on " + std::to_string(event.onMs) +
             " ms, off " + std::to_string(event.offMs) + " ms";
    case ReceiptEvent::Kind::Command:
      return "command " + event.text + " [" + HexBytes(event.bytes) + "]";
    case ReceiptEvent::Kind::Unknown:
      break;
  }
  return "hex     " + HexBytes(event.bytes);
}

}  // namespace receipt
