// IndexKeyGeneralTable: the per-character weights of Jet 4's General text sort
// order, as runs of characters; the runs themselves are generated (see
// scripts/gen_index_key_general_table.py) into index_key_general_table.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// How a character contributes to a General text key.
enum class GeneralCharKind : std::uint8_t {
  Ignored,             // contributes nothing
  Simple,              // inline weight only
  International,       // inline weight of its base letter, plus an accent code
  InternationalFlagged,  // kana: as International, plus a two-bit flag (small, katakana) in a later section
  Unprintable,         // no inline weight; a positioned code in the last section
  AccentModifier,      // combining mark: adds to the previous accent code
};

// Characters first..last (inclusive) of one kind. Character first + i has the
// inline weight inlineCode + i * step, written as inlineWidth big-endian bytes.
struct GeneralCharRun {
  std::uint16_t first;
  std::uint16_t last;
  GeneralCharKind kind;
  std::uint8_t inlineWidth;    // 0..4
  std::uint32_t inlineCode;
  std::int32_t step;
  // Places the character takes where a key counts positions (accent codes,
  // unprintable characters): the letters it sorts as, 2 for ß ("ss"), 0
  // without an inline weight.
  std::uint8_t letters;
  std::uint8_t extraWidth;     // accent code bytes, 0..2
  std::uint16_t extraCode;     // big-endian
  std::uint8_t special;        // Unprintable: its code; AccentModifier: the amount; InternationalFlagged: the flag
};

// Every character U+0000..U+FFFF except the surrogates, in order, no gaps.
std::span<const GeneralCharRun> GeneralCharRuns();

}  // namespace jet
