/*
 * Gathers matching entries as pairs of number and path, sorts them and returns the paths alone.
 */
#include "printdesk/core/usb_printers.h"

#include <algorithm>
#include <utility>

namespace printdesk {

std::vector<std::string> UsbPrinterDevices(const std::filesystem::path& folder) {
  std::vector<std::pair<unsigned long, std::string>> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Leaves one to seven digits after "lp", so stoul below can neither fail nor overflow.
    if (name.size() < 3 || name.size() > 9 || name.compare(0, 2, "lp") != 0 ||
        !std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Kept apart from `error`, so that one entry's failed type check does not end the listing.
    std::error_code typeError;
    if (entry->is_directory(typeError)) continue;
    found.emplace_back(std::stoul(name.substr(2)), entry->path().string());
  }
  // The number is compared first, the path only between equals such as lp1 and lp01.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

}  // namespace printdesk
