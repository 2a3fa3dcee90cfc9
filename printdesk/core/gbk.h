#pragma once
// Conversion of the window's UTF-8 text to GBK (code page 936), the encoding
// the printer expects whatever the locale of the machine running the console.

#include <string>
#include <string_view>

namespace printdesk {

// A character GBK cannot encode becomes '?', so one odd character never costs
// the whole line. Invalid UTF-8 sequences are treated the same way.
std::string EncodeGbk(std::string_view utf8);

}  // namespace printdesk
