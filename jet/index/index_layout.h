// IndexLevelLayout: where the pages of one level of a densely rebuilt index
// break, planned from the keys alone or from the whole entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

// Sizes are bounded from above
// before the final row pointers, child pages and ids are known: the prefix
// counted is only what the keys share (capped before the first id in the
// key), and the prefix actually shared by whole entries is never shorter.
class IndexLevelLayout {
 public:
  IndexLevelLayout(bool leaf, std::size_t cap) : trailer_(leaf ? 4 : 8), cap_(cap) {}
  // Takes the next key of the level, in index order.
  void Add(const std::vector<std::uint8_t>& key);
  // Takes the next entry as its whole bytes (key and pointers), counted
  // exactly: for a layout made once the new row and page numbers are known.
  void AddEntry(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint32_t> counts_;
  std::vector<std::vector<std::uint8_t>> lastKeys_;  // per page: its greatest key, for the level above

 private:
  void Place(const std::vector<std::uint8_t>& key, std::size_t full, std::size_t cap);
  std::size_t trailer_, cap_;
  std::vector<std::uint8_t> first_;
  std::size_t sum_ = 0, prefix_ = SIZE_MAX;
};

}  // namespace jet
