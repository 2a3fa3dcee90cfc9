// Index keys of text in a sort order that Jet lays out by the General rules
// except for the weights of some characters, which no rule we have gives:
// those weights are learned from keys Access stored, never guessed.
//
// Chinese PRC (2052) is such an order: its key is the General key byte for
// byte, except that each CJK ideograph (U+4E00-U+9FA5, U+F900-U+FA2D, the
// ones General weighs with two inline bytes) has a two-byte weight of its
// own in place of its General one (high byte 0x81-0xD4, low 0x02-0xFF, in
// pinyin order), so text without ideographs gives exactly the General key.
// A key is therefore a pattern: the General bytes, with a hole at each
// ideograph's weight.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "jet/index/keys/index_key.h"

namespace jet {

inline constexpr std::uint16_t kChinesePrcSortOrderId = 2052;

// Whether text keys in this order are General keys with learned weights.
bool HasLearnedWeights(TextSortOrder order);
// Whether such an order weighs the character apart from General.
bool IsWeighedApart(char16_t c);
// Whether a weight has the shape such an order gives one.
bool IsLearnableWeight(std::uint16_t weight);

struct CharWeight {
  char16_t c = 0;
  std::uint16_t weight = 0;
  bool operator==(const CharWeight&) const = default;
};

// A key as the General rules give it, and the holes whose bytes the
// sort order decides character by character.
struct KeyPattern {
  struct Hole {
    std::size_t offset = 0;  // two bytes, inverted when descending
    char16_t c = 0;
    bool ascending = true;
  };
  std::vector<std::uint8_t> bytes;  // General weights in the holes
  std::vector<Hole> holes;
  void Clear() {
    bytes.clear();
    holes.clear();
  }
};

// Appends one column's share of a key pattern: as AppendIndexKeyColumn,
// with holes for a Text column in an order with learned weights. Throws as
// AppendIndexKeyColumn (NotImplemented for text in any other order but
// General, and for a Memo column in any order but General).
void AppendKeyPatternColumn(KeyPattern& pattern, const Column& column, bool ascending, const Value& value,
                            TextSortOrder order);
// The same for a text column's stored UTF-16 (null: nullptr) in an order
// with learned weights.
void AppendKeyPatternText(KeyPattern& pattern, bool ascending, const std::u16string* text);
// The pattern of the key an entry of `index` stores for a row (as EncodeIndexKey).
KeyPattern IndexKeyPattern(const TableDef& def, const RealIndex& index, const std::vector<Value>& row);

// Aligns a stored key with the pattern its row gives: true when they agree
// byte for byte outside the holes; then the weight each hole holds is
// added to `weights` (when given), in the pattern's order.
bool MatchKeyPattern(const KeyPattern& pattern, std::span<const std::uint8_t> stored,
                     std::vector<CharWeight>* weights = nullptr);

// The weights of the characters that an order with learned weights weighs
// apart, as one file's intact keys show them, beside those published with
// the engine (index_key_2052_table.cpp, learned from public databases).
class LearnedWeights {
 public:
  // Records a weight an intact key holds; false when the character was
  // seen with another (then it has none).
  bool Learn(char16_t c, std::uint16_t weight);
  // The weight to encode c with: the file's own or else the published one;
  // none where they disagree, the file disagrees with itself, or neither
  // knows the character.
  std::optional<std::uint16_t> Find(char16_t c) const;
  const std::map<char16_t, std::uint16_t>& seen() const { return seen_; }

 private:
  std::map<char16_t, std::uint16_t> seen_;
  std::set<char16_t> conflicting_;
};

// The weight published for c, if any.
std::optional<std::uint16_t> PublishedWeight(char16_t c);

// The key with every hole filled from `weights`; nothing where a character
// has no weight, those characters then appended to `unknown` once each.
std::optional<std::vector<std::uint8_t>> FillKeyPattern(const KeyPattern& pattern, const LearnedWeights& weights,
                                                        std::u16string& unknown);

}  // namespace jet
