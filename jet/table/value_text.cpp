/*
 * Turns row values into single-line text. FormatValue picks a formatter by the type the value
 * holds: floats and doubles go through FormatDouble, which also prints dates outside the calendar
 * range, and strings go through EscapeText. The formatters keep no state, and the numeric ones
 * build their digits themselves so that equal numbers give equal text.
 */
#include "jet/table/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jet/base/message_text.h"

namespace jet {
namespace {

// The first three groups are stored low byte first, so their bytes are printed in reverse; the
// last eight go in stored order. The text is 38 characters, which with the terminator fits buf.
std::string FormatGuid(const Guid& g) {
  const auto& b = g.bytes;
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

// units counts ten-thousandths, and four decimals are always shown: 15000 gives 1.5000. The sign
// is written separately because -5 has a whole part of 0 and must still give -0.0005.
std::string FormatCurrency(std::int64_t units) {
  // Negating in unsigned arithmetic also works for the smallest int64, whose positive value an
  // int64 cannot hold.
  std::uint64_t mag = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(mag % 10000));
  std::string out = units < 0 ? "-" : "";
  out += std::to_string(mag / 10000);
  out += '.';
  out += frac;
  return out;
}

// Takes the digits out of the magnitude, then places the point by scale. Magnitude 1500 at scale 3
// gives reversed "0051"; two fraction zeros are skipped, leaving "1" and "5", so the text is 1.5.
std::string FormatDecimal(const Decimal& d) {
  std::array<std::uint8_t, 16> n = d.magnitude;
  std::string reversed;  // least significant digit first
  // Long division by ten over the big-endian magnitude; at most 39 digits.
  for (int guard = 0; guard < 40; ++guard) {
    bool zero = true;
    unsigned rem = 0;
    for (auto& byte : n) {
      // rem is at most 9, so cur is at most 2559 and the quotient fits back into the byte.
      unsigned cur = (rem << 8) | byte;
      byte = static_cast<std::uint8_t>(cur / 10);
      rem = cur % 10;
      if (byte) zero = false;
    }
    reversed.push_back(static_cast<char>('0' + rem));
    if (zero) break;
  }
  // Padding leaves at least one digit before the point: magnitude 5 at scale 3 becomes "5000"
  // reversed and prints as 0.005.
  std::size_t scale = d.scale;
  while (reversed.size() <= scale) reversed.push_back('0');
  // One canonical text per number: trailing fraction zeros say nothing.
  std::size_t skip = 0;
  while (skip < scale && reversed[skip] == '0') ++skip;
  std::string whole(reversed.rbegin(), reversed.rend() - static_cast<std::ptrdiff_t>(scale));
  std::string fraction(reversed.rbegin() + static_cast<std::ptrdiff_t>(reversed.size() - scale),
                       reversed.rend() - static_cast<std::ptrdiff_t>(skip));
  // A zero with the negative flag set prints as 0, not -0.
  bool isZero = whole.find_first_not_of('0') == std::string::npos && fraction.empty();
  std::string out;
  if (d.negative && !isZero) out.push_back('-');
  out += whole;
  if (!fraction.empty()) {
    out.push_back('.');
    out += fraction;
  }
  return out;
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test;
    // as unsigned they are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x" + HexText(std::span<const std::uint8_t>(&c, 1));
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  // Also catches -0.0, which would otherwise keep its sign.
  if (v == 0) return "0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as v. It writes no
  // terminator, so the string is built from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  std::size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits = sci.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the '.'
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;  // the value is 0.digits * 10^n
  std::string out;
  // k digits with the point after the n-th. 1500 has digits "15" and n = 4, so two zeros follow;
  // 1.5 has n = 1 and is split; 0.00015 has n = -3 and gets three zeros after "0."; 1.5e-7 has n =
  // -6 and keeps its exponent.
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
  }
  return sign + out;
}

std::string FormatDateTime(double days) {
  // Beyond the years Access accepts (100..9999) a date is shown as its number.
  if (!std::isfinite(days) || days < -657434.0 || days > 2958466.0) return FormatDouble(days);
  // Access counts the time of day away from the date even before 1899-12-30.
  double whole = std::trunc(days);
  // The fraction counts forward within the day even for negative values: -1.25 is 06:00:00 on
  // 1899-12-29.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(days - whole) * 86400.0));
  auto day = static_cast<std::int64_t>(whole);
  // Rounding can reach a full day, which would print as 24:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += days < 0 ? -1 : 1;
  }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  std::int64_t z = day - 25569 + 719468;
  // Day 0 gives z = 693899, era 4, doe 109511, yoe 299, doy 304 and mp 9, hence 1899-12-30.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The computed year starts in March, so January and February belong to the next calendar year.
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(y), m, d,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::string FormatValue(const Column& column, const Value& value) {
  struct Visitor {
    const Column& column;
    // Cannot be mistaken for text: a string holding \N has its backslash doubled by EscapeText.
    std::string operator()(const Null&) const { return "\\N"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    // Widened first, so the digits are those of the double: 0.1f prints as 0.10000000149011612.
    std::string operator()(float f) const { return FormatDouble(static_cast<double>(f)); }
    std::string operator()(double d) const { return FormatDouble(d); }
    std::string operator()(const Currency& c) const { return FormatCurrency(c.units); }
    std::string operator()(const DateTime& t) const { return FormatDateTime(t.days); }
    std::string operator()(const Guid& g) const { return FormatGuid(g); }
    std::string operator()(const Decimal& d) const { return FormatDecimal(d); }
    std::string operator()(const std::string& s) const { return EscapeText(s); }
    std::string operator()(const Binary& b) const { return HexText(b); }
  };
  return std::visit(Visitor{column}, value);
}

}  // namespace jet
