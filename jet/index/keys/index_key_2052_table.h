// The weights of CJK ideographs in the Chinese PRC (2052) sort order, as
// Access stored them in the keys of public databases; generated (see
// scripts/gen_index_key_2052_table.py, which lists where each was seen)
// into index_key_2052_table.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

struct PublishedCharWeight {
  char16_t c;
  std::uint16_t weight;
};

// Ascending by character.
std::span<const PublishedCharWeight> ChinesePrcWeights();

}  // namespace jet
