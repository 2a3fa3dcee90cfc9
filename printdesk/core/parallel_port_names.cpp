#include "printdesk/core/parallel_port_names.h"

#include <algorithm>

namespace printdesk {

ParallelTarget ClassifyParallelName(std::string_view name) {
  constexpr std::string_view kPrefix = "LPT";
  if (name.size() <= kPrefix.size()) return ParallelTarget::FilePath;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    const char upper = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (upper != kPrefix[i]) return ParallelTarget::FilePath;
  }
  const std::string_view digits = name.substr(kPrefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return ParallelTarget::FilePath;
  if (digits == "1") return ParallelTarget::Lpt1;
  if (digits == "2") return ParallelTarget::Lpt2;
  return ParallelTarget::NoSuchPort;
}

}  // namespace printdesk
