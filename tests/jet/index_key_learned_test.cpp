// Keys in sort order 2052: the General key with each ideograph's weight
// left to what the file's keys (or the engine's table) say, never guessed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jet/index/keys/index_key_learned.h"
#include "tests/support/hex.h"

namespace jet {
namespace {

using test_support::Hex;

Column TextColumn() {
  Column c;
  c.name = "name";
  c.type = ColumnType::Text;
  c.codePageOrSort = kChinesePrcSortOrderId;
  return c;
}

KeyPattern PatternOf(const char* utf8, bool ascending) {
  KeyPattern pattern;
  AppendKeyPatternColumn(pattern, TextColumn(), ascending, Value{std::string(utf8)},
                         {kChinesePrcSortOrderId, 0});
  return pattern;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Keys Access stored in real Chinese databases, and what their text shares
// with the General key.
TEST(IndexKeyLearned, AlignsStoredKeysAndFillsThemBackByteForByte) {
  struct Case {
    const char* text;
    bool ascending;
    std::vector<std::uint8_t> stored;
    std::vector<CharWeight> weights;
  };
  const std::vector<Case> cases = {
      {"查询1", true, Bytes({0x7f, 0x86, 0x09, 0xc6, 0x28, 0x38, 0x01, 0x00}), {{u'查', 0x8609}, {u'询', 0xc628}}},
      {"李四", true, Bytes({0x7f, 0xa3, 0xa5, 0xb9, 0xd0, 0x01, 0x00}), {{u'李', 0xa3a5}, {u'四', 0xb9d0}}},
      // Descending: every byte inverted, the weights with them.
      {"李四", false, Bytes({0x80, 0x5c, 0x5a, 0x46, 0x2f, 0xfe, 0xff, 0x00}), {{u'李', 0xa3a5}, {u'四', 0xb9d0}}},
      // No ideograph: the General key, nothing to learn.
      {"Ca", true, Bytes({0x7f, 0x4d, 0x4a, 0x01, 0x00}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KeyPattern pattern = PatternOf(c.text, c.ascending);
    EXPECT_EQ(pattern.holes.size(), c.weights.size());
    std::vector<CharWeight> learned;
    ASSERT_TRUE(MatchKeyPattern(pattern, c.stored, &learned));
    EXPECT_EQ(learned, c.weights);

    LearnedWeights weights;
    for (const CharWeight& w : learned) EXPECT_TRUE(weights.Learn(w.c, w.weight));
    std::u16string unknown;
    const auto key = FillKeyPattern(pattern, weights, unknown);
    ASSERT_TRUE(key);
    EXPECT_EQ(Hex(*key), Hex(c.stored));
    EXPECT_TRUE(unknown.empty());
  }
}

TEST(IndexKeyLearned, AStoredKeyThatDiffersOutsideTheWeightsIsNoMatch) {
  const KeyPattern pattern = PatternOf("查询1", true);
  for (const auto& stored : {Bytes({0x7f, 0x86, 0x09, 0xc6, 0x28, 0x39, 0x01, 0x00}),  // "查询2"
                             Bytes({0x7f, 0x86, 0x09, 0xc6, 0x28, 0x38, 0x01}),        // cut short
                             Bytes({0x7f, 0x86, 0x09, 0xc6, 0x28, 0x01, 0x00})}) {     // "查询"
    EXPECT_FALSE(MatchKeyPattern(pattern, stored)) << Hex(stored);
  }
}

TEST(IndexKeyLearned, AWeightIsNeverGuessed) {
  // Not in the engine's table (nor in any database seen): no weight.
  const char16_t rare = u'龘';
  ASSERT_FALSE(PublishedWeight(rare));
  LearnedWeights none;
  std::u16string unknown;
  EXPECT_FALSE(FillKeyPattern(PatternOf("龘龘查", true), none, unknown));
  EXPECT_EQ(unknown, std::u16string(1, rare)) << "each unknown character named once";

  // A character the file gives two weights has none.
  LearnedWeights conflicting;
  EXPECT_TRUE(conflicting.Learn(rare, 0x9001));
  EXPECT_FALSE(conflicting.Learn(rare, 0x9002));
  EXPECT_FALSE(conflicting.Find(rare));

  // Nor one where the file disagrees with the engine's table.
  const char16_t heart = u'心';
  ASSERT_EQ(PublishedWeight(heart), std::optional<std::uint16_t>(0xc45a));
  LearnedWeights disagreeing;
  disagreeing.Learn(heart, 0xc45b);
  EXPECT_FALSE(disagreeing.Find(heart));
  LearnedWeights agreeing;
  agreeing.Learn(heart, 0xc45a);
  EXPECT_EQ(agreeing.Find(heart), std::optional<std::uint16_t>(0xc45a));
}

TEST(IndexKeyLearned, OnlyIdeographsThatGeneralWeighsAreWeighedApart) {
  for (char16_t c : {u'一', u'龥', u'\uF900', u'\uFA2D'}) EXPECT_TRUE(IsWeighedApart(c)) << int{c};
  // Punctuation, kana, full-width letters and the extension General ignores
  // keep their General weights.
  for (char16_t c : {u'、', u'。', u'あ', u'Ａ', u'\u3400', u'\u9FA6', u'\uFA2E'}) {
    EXPECT_FALSE(IsWeighedApart(c)) << int{c};
  }
  EXPECT_TRUE(PatternOf("，。、Ａあ", true).holes.empty());
}

}  // namespace
}  // namespace jet
