// Names of the compacted copies that datatidy creates beside a database. The
// "~CP" prefix is the one the business application's own tools know; the
// marker after it keeps the names apart from every other program's "~CP"
// files, so that only our own leftovers are ever removed.
#pragma once

#include <string>
#include <string_view>

namespace datatidy {

inline constexpr std::string_view kCopyNamePrefix = "~CPdatatidy-";
inline constexpr std::string_view kCopyNameSuffix = ".tmp";
inline constexpr std::size_t kCopyNameTagLength = 6;  // letters and digits

// The name for `tag`, which must be kCopyNameTagLength letters or digits.
std::string CopyNameWithTag(std::string_view tag);

// Whether `name` (a file name, no folder) is one CopyNameWithTag makes, or
// one of the engine's work files for such a copy.
bool IsOurCopyName(std::string_view name);

}  // namespace datatidy
