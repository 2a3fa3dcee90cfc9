/*
 * Builds the names of a compaction's work files and takes them apart again. Parsing strips the
 * suffixes in the reverse order of building, so both directions must change together.
 */
#include "jet/file/work_files.h"

#include <algorithm>

namespace jet {
namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kSalvageSuffix = ".salvage";

bool IsTagCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string PartialCopyPath(const std::string& destination, std::string_view tag) {
  std::string path = destination;
  path += '.';
  path += tag;
  path += kPartialSuffix;
  return path;
}

std::string SalvagePath(const std::string& partialCopy) { return partialCopy + std::string(kSalvageSuffix); }

// Works from the end of the name: "a.mdb.Ab12Cd34.partial.salvage" loses ".salvage", ".partial",
// the tag and the dot, leaving "a.mdb". The result is a view into `name`, valid only while the
// caller's characters live.
std::optional<std::string_view> DestinationOfWorkFile(std::string_view name) {
  if (name.ends_with(kSalvageSuffix)) name.remove_suffix(kSalvageSuffix.size());
  if (!name.ends_with(kPartialSuffix)) return std::nullopt;
  name.remove_suffix(kPartialSuffix.size());
  if (name.size() < kWorkFileTagLength + 2) return std::nullopt;  // a destination, a dot and the tag
  const std::string_view tag = name.substr(name.size() - kWorkFileTagLength);
  if (!std::all_of(tag.begin(), tag.end(), IsTagCharacter)) return std::nullopt;
  name.remove_suffix(kWorkFileTagLength);
  if (!name.ends_with('.')) return std::nullopt;
  name.remove_suffix(1);
  return name;
}

}  // namespace jet
