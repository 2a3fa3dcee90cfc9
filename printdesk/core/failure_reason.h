#pragma once
// The system's own words for a failed open or write, for the operator to read
// beside the fixed status texts, which never say why.

#include <string>

namespace printdesk {

// "/dev/ttyUSB0: Permission denied — the user is not in the dialout group":
// the path, the system's message for `error` (errno, or GetLastError() on
// Windows) and, for a refused permission, MissingGroupHint.
std::string FailureReason(const std::string& path, int error);

// " — the user is not in the dialout group" when this process may not write
// `path` and a group it does not belong to may (on Linux serial ports belong
// to dialout, printer ports to lp); empty otherwise and on Windows.
std::string MissingGroupHint(const std::string& path);

}  // namespace printdesk
