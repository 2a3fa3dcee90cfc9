// Text keys in Jet 4's General sort order. The weights of each character are
// in index_key_general_table.cpp; this file lays a text's weights out in the
// sections Jet writes.
#include <algorithm>
#include <array>
#include <iterator>

#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_general_table.h"

namespace jet {
namespace {

// Jet indexes no more of a text than a Text column can hold.
constexpr std::size_t kMaxIndexedUnits = 255;

constexpr std::uint8_t kEndOfWeights = 0x01;
constexpr std::uint8_t kEndOfText = 0x00;
// Accent code of a character without accent that precedes an accented one.
constexpr std::uint8_t kNoAccent = 0x02;
// Kana flags, packed three to a byte below this marker; trailing kDefaultFlag
// ones are dropped.
constexpr std::uint8_t kFlagByteMarker = 0x80;
constexpr std::uint8_t kDefaultFlag = 0x03;
constexpr std::uint8_t kFlagsEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kFlagsBeforeUnprintables = 0xFF;
// An unprintable character's entry: its position as a big-endian 16-bit
// 0x8000 | (7 + 4 * position), this marker, then its code.
constexpr std::uint8_t kUnprintableMarker = 0x06;

struct CharWeights {
  GeneralCharKind kind = GeneralCharKind::Ignored;
  std::uint8_t inlineWidth = 0;
  std::uint32_t inlineCode = 0;
  std::uint8_t letters = 0;
  std::uint8_t extraWidth = 0;
  std::uint16_t extraCode = 0;
  std::uint8_t special = 0;
};

// Surrogates are not in the table: their weights follow from the code unit.
// Each half gets the accent code 0x3F.
CharWeights SurrogateWeights(char16_t c) {
  CharWeights w{GeneralCharKind::International, 2, 0, 1, 1, 0x3F, 0};
  if (c < 0xDC00) {
    w.inlineCode = c - 10238u;
  } else {
    // Low halves shift by 2 less after the first 8 of each 1024 and after
    // every further 254.
    const unsigned offset = (c - 0xDC00u) % 1024;
    const unsigned shift = offset < 8 ? 9992 : offset < 262 ? 9990 : offset < 516 ? 9988 : offset < 770 ? 9986 : 9984;
    w.inlineCode = c - shift;
  }
  return w;
}

CharWeights WeightsFromRuns(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return SurrogateWeights(c);
  const auto runs = GeneralCharRuns();
  const auto run = std::partition_point(runs.begin(), runs.end(),
                                        [c](const GeneralCharRun& r) { return r.last < c; });
  if (run == runs.end() || run->first > c) return {};  // the table covers every other character
  return {run->kind,
          run->inlineWidth,
          static_cast<std::uint32_t>(run->inlineCode + static_cast<std::int64_t>(run->step) * (c - run->first)),
          run->letters,
          run->extraWidth,
          run->extraCode,
          run->special};
}

// Most text of most databases is Latin-1; its weights are looked up once.
CharWeights WeightsOf(char16_t c) {
  static const std::array<CharWeights, 256> kLatin1 = [] {
    std::array<CharWeights, 256> weights{};
    for (char16_t k = 0; k < weights.size(); ++k) weights[k] = WeightsFromRuns(k);
    return weights;
  }();
  return c < kLatin1.size() ? kLatin1[c] : WeightsFromRuns(c);
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The accent section: an accent code for each weighted character up to the
// last accented one, kNoAccent for those without. Until the first accent a
// character that sorts as several letters (ß as "ss") owes a kNoAccent for
// each letter, from then on one: so Access wrote "Plutzer
// Lebensmittelgroßmärkte" and the Latin-1 characters in order ("...ÝÞßà...").
// Combining marks add to the code before them.
struct AccentSection {
  bool started = false;
  std::vector<std::uint8_t> bytes;
  std::size_t owed = 0;           // kNoAccent codes due before the next accent code
  std::size_t leadingMarks = 0;   // 1 when a combining mark came before any accent code

  void Skip(std::size_t letters) { owed += started ? 1 : letters; }
  void Add(std::uint16_t code, std::size_t width) {
    PayOwed();
    AppendBigEndian(bytes, code, width);
  }
  void Modify(std::uint8_t amount) {
    PayOwed();
    if (bytes.empty()) {
      bytes.push_back(amount);
      leadingMarks = 1;
    } else {
      bytes.back() = static_cast<std::uint8_t>(bytes.back() + amount);
    }
  }
  // Where an unprintable character here counts from: the accent codes
  // written so far and owed, a leading combining mark's not counted.
  std::size_t UnprintablePosition() const { return bytes.size() + owed - leadingMarks; }

 private:
  void PayOwed() {
    started = true;
    bytes.insert(bytes.end(), owed, kNoAccent);
    owed = 0;
  }
};

}  // namespace

void AppendGeneralTextKey(std::vector<std::uint8_t>& key, std::u16string_view text, bool ascending,
                          std::vector<KeyCharWeight>* weights) {
  text = text.substr(0, std::min(text.size(), kMaxIndexedUnits));
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

  const std::size_t start = key.size();
  AccentSection accents;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> unprintables;
  for (char16_t c : text) {
    const CharWeights w = WeightsOf(c);
    if (w.inlineWidth > 0) {
      if (weights != nullptr) weights->push_back({key.size(), w.inlineWidth, c});
      AppendBigEndian(key, w.inlineCode, w.inlineWidth);
    }
    switch (w.kind) {
      case GeneralCharKind::Ignored: break;
      case GeneralCharKind::Simple: accents.Skip(w.letters); break;
      case GeneralCharKind::International:
      case GeneralCharKind::InternationalFlagged:
        if (w.extraWidth > 0) {
          accents.Add(w.extraCode, w.extraWidth);
        } else {
          accents.Skip(w.letters);
        }
        if (w.kind == GeneralCharKind::InternationalFlagged) flags.push_back(w.special);
        break;
      case GeneralCharKind::AccentModifier:
        if (w.special != 0) accents.Modify(w.special);
        break;
      case GeneralCharKind::Unprintable: {
        const auto entry = static_cast<std::uint16_t>(0x8000 | (7 + 4 * accents.UnprintablePosition()));
        AppendBigEndian(unprintables, entry, 2);
        unprintables.push_back(kUnprintableMarker);
        unprintables.push_back(w.special);
        break;
      }
    }
  }
  key.push_back(kEndOfWeights);

  // Accent codes that say "no accent" (or less) at the end add nothing.
  while (!accents.bytes.empty() && accents.bytes.back() <= kNoAccent) accents.bytes.pop_back();
  key.insert(key.end(), accents.bytes.begin(), accents.bytes.end());

  if (!flags.empty() || !unprintables.empty()) {
    key.push_back(kEndOfWeights);
    key.push_back(kEndOfWeights);
    if (!flags.empty()) {
      while (!flags.empty() && flags.back() == kDefaultFlag) flags.pop_back();
      for (std::size_t i = 0; i < flags.size(); i += 3) {
        std::uint8_t packed = kFlagByteMarker;
        for (std::size_t k = 0; k < 3 && i + k < flags.size(); ++k) {
          packed = static_cast<std::uint8_t>(packed | (flags[i + k] << (4 - 2 * k)));
        }
        key.push_back(packed);
      }
      key.insert(key.end(), std::begin(kFlagsEnd), std::end(kFlagsEnd));
      if (!unprintables.empty()) key.push_back(kFlagsBeforeUnprintables);
    }
    if (!unprintables.empty()) {
      key.push_back(kEndOfWeights);
      key.insert(key.end(), unprintables.begin(), unprintables.end());
    }
  }

  if (!ascending) {
    key.push_back(kEndOfText);
    for (std::size_t i = start; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
  }
  key.push_back(kEndOfText);
}

bool GeneralTextKeyAttested(std::u16string_view text) {
  text = text.substr(0, std::min(text.size(), kMaxIndexedUnits));
  // Latin-1's characters, several-letter ones included, all appear in keys
  // Access wrote (Northwind's names, a row of every Latin-1 character).
  return std::ranges::none_of(text, [](char16_t c) { return c > 0xFF && WeightsOf(c).letters > 1; });
}

}  // namespace jet
