/*
 * Plans page breaks greedily: an entry joins the current page if it still fits after prefix
 * sharing, otherwise it opens a new one.
 */
#include "jet/index/index_layout.h"

#include <algorithm>

#include "jet/index/index_page.h"

namespace jet {

void IndexLevelLayout::Add(const std::vector<std::uint8_t>& key) { Place(key, key.size() + trailer_, cap_); }

void IndexLevelLayout::AddEntry(const std::vector<std::uint8_t>& bytes) { Place(bytes, bytes.size(), SIZE_MAX); }

void IndexLevelLayout::Place(const std::vector<std::uint8_t>& key, std::size_t full, std::size_t cap) {
  if (!counts_.empty()) {
    std::size_t shared = 0;
    while (shared < cap && shared < first_.size() && shared < key.size() && first_[shared] == key[shared]) {
      ++shared;
    }
    const std::size_t prefix = std::min(prefix_, shared);
    // The first entry is stored whole and each later one drops the prefix: a fourth entry with a
    // prefix of 5 saves 3 * 5 bytes.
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
  prefix_ = SIZE_MAX;
}

}  // namespace jet
