// ValueText: the one-line text form of row values that `jetutil dump` prints.
#pragma once

#include <string>
#include <string_view>

#include "jet/table/row.h"

namespace jet {

// Escapes text so that it stays one field on one line: backslash, tab, line
// feed and carriage return become \\ \t \n \r, other control characters \xHH.
std::string EscapeText(std::string_view text);

// The text form of a value of the given column type (documented with jetutil):
// NULL is \N; numbers, dates, GUIDs and binary values have one canonical form each.
std::string FormatValue(const Column& column, const Value& value);

// Shortest text that reads back as the same double, laid out as JavaScript's
// Number.prototype.toString does (fixed notation for 1e-6 <= |v| < 1e21).
std::string FormatDouble(double value);
// Days since 1899-12-30 as "YYYY-MM-DD HH:MM:SS", rounded to the second.
std::string FormatDateTime(double days);

}  // namespace jet
