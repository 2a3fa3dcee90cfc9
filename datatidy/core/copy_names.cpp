#include "datatidy/core/copy_names.h"

#include <algorithm>

#include "jet/file/work_files.h"

namespace datatidy {
namespace {

bool IsTagCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string CopyNameWithTag(std::string_view tag) {
  std::string name(kCopyNamePrefix);
  name += tag;
  name += kCopyNameSuffix;
  return name;
}

bool IsOurCopyName(std::string_view name) {
  // The engine's work files for a copy (see jet/file/work_files.h), which a run
  // killed meanwhile leaves behind, are ours as the copy is.
  if (const auto destination = jet::DestinationOfWorkFile(name)) name = *destination;
  if (name.size() != kCopyNamePrefix.size() + kCopyNameTagLength + kCopyNameSuffix.size()) return false;
  if (!name.starts_with(kCopyNamePrefix) || !name.ends_with(kCopyNameSuffix)) return false;
  const std::string_view tag = name.substr(kCopyNamePrefix.size(), kCopyNameTagLength);
  return std::all_of(tag.begin(), tag.end(), IsTagCharacter);
}

}  // namespace datatidy
