// WorkFiles: the names of the files a compaction writes beside its
// destination while it works, which a killed run leaves behind. Named here
// only, so that a program cleaning a folder knows each of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jet {

// Letters and digits that keep one run's work files apart from another's.
inline constexpr std::size_t kWorkFileTagLength = 8;

// "DESTINATION.TAG.partial": the copy, until it is whole and renamed to
// DESTINATION. `tag` is kWorkFileTagLength letters or digits.
std::string PartialCopyPath(const std::string& destination, std::string_view tag);
// "DESTINATION.TAG.partial.salvage": the mended source of a repair, beside
// the copy made from it and removed with it.
std::string SalvagePath(const std::string& partialCopy);

// When `name` (a file name, no folder) is one of the names above, the name
// of the destination it was written for; otherwise nothing.
std::optional<std::string_view> DestinationOfWorkFile(std::string_view name);

}  // namespace jet
