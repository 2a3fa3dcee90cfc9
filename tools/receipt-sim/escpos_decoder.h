#pragma once
// Reads a receipt printer's byte stream the way the printer does: GBK text
// printed line by line at each line feed, ESC/POS commands acted on as they
// arrive. Plain C++ so that the virtual printer's understanding of the
// stream can be tested without ports or pictures.

#include <string>
#include <string_view>
#include <vector>

namespace receipt {

struct ReceiptEvent {
  enum class Kind {
    Text,     // a printed line, in UTF-8
    Drawer,   // ESC p: a pulse on the cash-drawer connector
    Command,  // another ESC/POS command the decoder knows by name
    Unknown,  // bytes the decoder does not understand, kept as they came
  };
  Kind kind = Kind::Text;
  std::string text;         // Text: the line; Command: the command's name
  std::string bytes;        // the raw bytes of the event (for a text line: GBK, no line feed)
  bool terminated = true;   // Text: ended by a line feed, not by the end of the stream
  int pin = 0;              // Drawer: connector pin 2 or 5
  int onMs = 0, offMs = 0;  // Drawer: pulse on and off times
};

bool operator==(const ReceiptEvent& a, const ReceiptEvent& b);

// Decodes a stream that arrives in pieces; a command or a line may be split
// anywhere between two calls to feed().
class EscPosDecoder {
 public:
  std::vector<ReceiptEvent> feed(std::string_view bytes);
  // The end of the stream: an unfinished line or command is reported as it is.
  std::vector<ReceiptEvent> finish();

 private:
  void decode(std::vector<ReceiptEvent>& out, bool atEnd);
  void printLine(std::vector<ReceiptEvent>& out, bool terminated);

  std::string pending_;  // bytes not yet decoded: the start of a split command
  std::string line_;     // GBK text waiting for its line feed
};

// GBK to UTF-8; a byte pair that is not GBK becomes U+FFFD.
std::string DecodeGbk(std::string_view gbk);

// "1B 70 00"
std::string HexBytes(std::string_view bytes);

// One line of the transcript for an event, without the port or a line end:
//   text    欢迎使用打印机测试程序!
//   text    第2行:abc   (no line feed)
//   drawer  pin 2, on 120 ms, off 510 ms
//   command ESC @ initialise printer [1B 40]
//   hex     1B 7A
std::string Describe(const ReceiptEvent& event);

}  // namespace receipt
