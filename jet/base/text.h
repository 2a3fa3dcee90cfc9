// DecodeText: Jet 4 text values and names as stored, to UTF-8.
#pragma once

#include <string>

#include "jet/base/bytes.h"

namespace jet {

// Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE (runs of
// one-byte characters, a 00 byte switching between one- and two-byte runs).
std::string DecodeText(Bytes data);
// The same text as UTF-16, into `out` (its room is kept from call to call).
void DecodeTextUtf16(Bytes data, std::u16string& out);

}  // namespace jet
