/*
 * Handles keys whose General layout is known but some of whose character weights are not. A row is
 * first encoded into a pattern, the General key plus the offsets of the two-byte holes. The
 * pattern is then used in one of two ways: matched against a stored key to read out the weights in
 * its holes, or filled from a LearnedWeights to produce a finished key. Both rely on the holes
 * lying in ascending offset order without overlap, which follows from appending columns and
 * characters in key order.
 */
#include "jet/index/keys/index_key_learned.h"

#include <algorithm>

#include "common/utf.h"
#include "jet/index/keys/index_key_2052_table.h"

namespace jet {

bool HasLearnedWeights(TextSortOrder order) { return order.id == kChinesePrcSortOrderId; }

bool IsWeighedApart(char16_t c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D); }

bool IsLearnableWeight(std::uint16_t weight) {
  const unsigned high = weight >> 8, low = weight & 0xFF;
  return high >= 0x81 && high <= 0xD4 && low >= 0x02;
}

void AppendKeyPatternText(KeyPattern& pattern, bool ascending, const std::u16string* text) {
  // Kept per thread so its room is reused; it must be emptied first because AppendIndexKeyText
  // adds to what is there.
  thread_local std::vector<KeyCharWeight> weights;
  weights.clear();
  AppendIndexKeyText(pattern.bytes, ascending, text, &weights);
  for (const KeyCharWeight& w : weights) {
    // Matching and filling take a hole to be exactly two bytes, so a weight of another width must
    // not become one. The offset counts from the start of the whole key, not of this column, so
    // patterns of several columns need no adjustment.
    if (w.width == 2 && IsWeighedApart(w.c)) pattern.holes.push_back({w.offset, w.c, ascending});
  }
}

void AppendKeyPatternColumn(KeyPattern& pattern, const Column& column, bool ascending, const Value& value,
                            TextSortOrder order) {
  // Memo keys in such an order are not understood (Access was seen storing
  // empty ones): they are refused as in any order we cannot encode.
  if (column.type != ColumnType::Text || !HasLearnedWeights(order)) {
    AppendIndexKeyColumn(pattern.bytes, column, ascending, value, order);
    return;
  }
  if (std::holds_alternative<Null>(value)) {
    // A null is passed as nullptr rather than as an empty string, because an empty text still gets
    // a present flag and its terminators.
    AppendKeyPatternText(pattern, ascending, nullptr);
    return;
  }
  const std::string* utf8 = std::get_if<std::string>(&value);
  if (utf8 == nullptr) {
    throw JetError(ErrorKind::Corrupt, "index key: text column \"" + column.name + "\" was given a value of another type");
  }
  const std::u16string utf16 = common::Utf8ToUtf16(*utf8);
  AppendKeyPatternText(pattern, ascending, &utf16);
}

KeyPattern IndexKeyPattern(const TableDef& def, const RealIndex& index, const std::vector<Value>& row) {
  // Checked up front because row is indexed below by positions in def.columns.
  if (row.size() != def.columns.size()) {
    throw JetError(ErrorKind::Corrupt, "index key: a row of " + std::to_string(row.size()) + " values for " +
                                           std::to_string(def.columns.size()) + " columns");
  }
  KeyPattern pattern;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t i = def.PositionOf(ic.column);
    if (i == def.columns.size()) {
      throw JetError(ErrorKind::Corrupt, "table definition on page " + std::to_string(def.page) +
                                             ": an index refers to column " + std::to_string(ic.column) +
                                             ", which the table does not have");
    }
    const Column& column = def.columns[i];
    const bool text = column.type == ColumnType::Text || column.type == ColumnType::Memo;
    AppendKeyPatternColumn(pattern, column, ic.ascending, row[i],
                           text ? TextSortOrderOf(def, column) : TextSortOrder{kGeneralSortOrderId, 0});
  }
  return pattern;
}

namespace {

// Undoes the descending inversion: bytes 0x7E 0xFD in a descending hole give the weight 0x8102.
// The key must reach past offset + 1, which the length check in MatchKeyPattern ensures.
std::uint16_t HoleWeight(const KeyPattern::Hole& hole, std::span<const std::uint8_t> key) {
  const std::uint8_t invert = hole.ascending ? 0x00 : 0xFF;
  return static_cast<std::uint16_t>(((key[hole.offset] ^ invert) << 8) | (key[hole.offset + 1] ^ invert));
}

}  // namespace

bool MatchKeyPattern(const KeyPattern& pattern, std::span<const std::uint8_t> stored,
                     std::vector<CharWeight>* weights) {
  // Equal lengths also keep the comparisons and hole reads below within the stored key.
  if (stored.size() != pattern.bytes.size()) return false;
  std::size_t from = 0;
  // Compares the stretch before each hole, then resumes two bytes after its start. With five bytes
  // and one hole at offset 1, bytes 0, 3 and 4 are compared and 1 and 2 are left free.
  for (const KeyPattern::Hole& hole : pattern.holes) {
    if (!std::equal(pattern.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    pattern.bytes.begin() + static_cast<std::ptrdiff_t>(hole.offset),
                    stored.begin() + static_cast<std::ptrdiff_t>(from))) {
      return false;
    }
    from = hole.offset + 2;
  }
  if (!std::equal(pattern.bytes.begin() + static_cast<std::ptrdiff_t>(from), pattern.bytes.end(),
                  stored.begin() + static_cast<std::ptrdiff_t>(from))) {
    return false;
  }
  // Weights are read only once the whole key has matched, so a mismatch leaves the caller's vector
  // untouched. A character that occurs twice is added twice, possibly with different weights.
  if (weights != nullptr) {
    for (const KeyPattern::Hole& hole : pattern.holes) weights->push_back({hole.c, HoleWeight(hole, stored)});
  }
  return true;
}

bool LearnedWeights::Learn(char16_t c, std::uint16_t weight) {
  // emplace keeps the first weight seen. A character marked as conflicting is never unmarked, so
  // Find gives nothing for it however often one of its weights is seen again.
  const auto [at, added] = seen_.emplace(c, weight);
  if (added || at->second == weight) return true;
  conflicting_.insert(c);
  return false;
}

std::optional<std::uint16_t> LearnedWeights::Find(char16_t c) const {
  if (conflicting_.count(c) != 0) return std::nullopt;
  const std::optional<std::uint16_t> published = PublishedWeight(c);
  const auto own = seen_.find(c);
  if (own == seen_.end()) return published;
  // Disagreement with the published table yields no weight rather than a preference for either
  // source, so no key is built on a doubtful one.
  if (published && *published != own->second) return std::nullopt;
  return own->second;
}

std::optional<std::uint16_t> PublishedWeight(char16_t c) {
  const auto table = ChinesePrcWeights();
  const auto at = std::lower_bound(table.begin(), table.end(), c,
                                   [](const PublishedCharWeight& w, char16_t k) { return w.c < k; });
  // lower_bound gives the first entry not less than c, which may be a later character, hence the
  // equality test.
  if (at == table.end() || at->c != c) return std::nullopt;
  return at->weight;
}

std::optional<std::vector<std::uint8_t>> FillKeyPattern(const KeyPattern& pattern, const LearnedWeights& weights,
                                                        std::u16string& unknown) {
  std::vector<std::uint8_t> key = pattern.bytes;
  bool complete = true;
  for (const KeyPattern::Hole& hole : pattern.holes) {
    const std::optional<std::uint16_t> weight = weights.Find(hole.c);
    if (!weight) {
      // The caller's string is not cleared here, so characters gather over several calls, still
      // without duplicates.
      if (unknown.find(hole.c) == std::u16string::npos) unknown.push_back(hole.c);
      complete = false;
      // Goes on after a missing weight so that one call reports every unknown character of the
      // key, not just the first.
      continue;
    }
    const std::uint8_t invert = hole.ascending ? 0x00 : 0xFF;
    key[hole.offset] = static_cast<std::uint8_t>((*weight >> 8) ^ invert);
    key[hole.offset + 1] = static_cast<std::uint8_t>((*weight & 0xFF) ^ invert);
  }
  // The copy still holds General weights in its unfilled holes, so it must not be returned as a
  // key.
  if (!complete) return std::nullopt;
  return key;
}

}  // namespace jet
