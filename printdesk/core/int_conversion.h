#pragma once
// The console's reading of a number typed by the operator: the speed text and
// the spin fields both go through it, so "0x2580" and "9600" mean the same.

#include <cstdint>
#include <optional>
#include <string_view>

namespace printdesk {

// Leading blanks are skipped; then either an optional sign and decimal digits,
// or hexadecimal digits after "$", "x", "X", "0x" or "0X" (no sign; up to eight
// digits, read as 32 bits so "$FFFFFFFF" is -1). Nothing may follow. Empty
// text, a decimal value outside the signed 32-bit range, or anything else
// gives no value.
std::optional<std::int32_t> ConvertToInt32(std::string_view text);

}  // namespace printdesk
