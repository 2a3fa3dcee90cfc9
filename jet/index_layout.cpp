/*
 * Counts how many index entries fit on each page of a level when keys share a prefix, taking keys
 * one at a time.
 */
#include "jet/index_layout.h"

#include <algorithm>

#include "jet/index_page.h"

namespace jet {

void IndexLevelLayout::Add(const std::vector<std::uint8_t>& key) {
  const std::size_t full = key.size() + trailer_;
  if (!counts_.empty()) {
    std::size_t shared = 0;
    while (shared < cap_ && shared < first_.size() && shared < key.size() && first_[shared] == key[shared]) {
      ++shared;
    }
    const std::size_t prefix = std::min(prefix_, shared);
    // The page's first entry keeps its prefix and the counts_.back() others drop it: with 3
    // entries summing to 60, a 20-byte entry and prefix 4, 60 + 20 - 12 = 68.
    if (sum_ + full - counts_.back() * prefix <= kIndexEntryAreaSize) {
      prefix_ = prefix;
      sum_ += full;
      ++counts_.back();
      lastKeys_.back() = key;
      return;
    }
  }
  counts_.push_back(1);
  lastKeys_.push_back(key);
  first_ = key;
  sum_ = full;
  // No prefix limit yet: the second key's min() then takes whatever it shares with the first.
  prefix_ = SIZE_MAX;
}

}  // namespace jet
