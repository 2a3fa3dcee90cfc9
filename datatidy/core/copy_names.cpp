#include "datatidy/core/copy_names.h"

#include <algorithm>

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
  // The engine writes each copy under "<copy>.<8 hex>.partial" until it is
  // whole; a run killed then leaves that name behind instead.
  constexpr std::string_view kPartialSuffix = ".partial";
  constexpr std::size_t kPartialTagLength = 8;
  if (name.ends_with(kPartialSuffix)) {
    if (name.size() < kPartialSuffix.size() + kPartialTagLength + 1) return false;
    const std::size_t stem = name.size() - kPartialSuffix.size() - kPartialTagLength - 1;
    if (name[stem] != '.') return false;
    const std::string_view hex = name.substr(stem + 1, kPartialTagLength);
    if (!std::all_of(hex.begin(), hex.end(), IsTagCharacter)) return false;
    name = name.substr(0, stem);
  }
  if (name.size() != kCopyNamePrefix.size() + kCopyNameTagLength + kCopyNameSuffix.size()) return false;
  if (!name.starts_with(kCopyNamePrefix) || !name.ends_with(kCopyNameSuffix)) return false;
  const std::string_view tag = name.substr(kCopyNamePrefix.size(), kCopyNameTagLength);
  return std::all_of(tag.begin(), tag.end(), IsTagCharacter);
}

}  // namespace datatidy
