#include "page_mutation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace jet_fuzz {
namespace {

// The few offsets this file needs of a data page (see docs/jet4-format.md).
constexpr std::uint8_t kDataPageType = 0x01;
constexpr std::size_t kRowCountOffset = 12;
constexpr std::size_t kRowTableOffset = 14;
constexpr std::uint16_t kDeletedFlag = 0x8000;
constexpr std::uint16_t kOverflowFlag = 0x4000;
// libFuzzer's byte mutations are kept to a small run: over a whole 3 MB
// file they would mostly insert or erase bytes and shift every page.
constexpr std::size_t kFallbackRun = 64;

class Mutator {
 public:
  Mutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed, const ByteMutator& fallback)
      : data_(data), size_(size), maxSize_(maxSize), random_(seed), fallback_(fallback) {}

  std::size_t Run(std::string& what) {
    const int count = Below(4) == 0 ? 2 + static_cast<int>(Below(2)) : 1;
    for (int i = 0; i < count && Pages() > 0; ++i) {
      if (!what.empty()) what += "; ";
      what += MutateOnce();
    }
    return size_;
  }

 private:
  std::size_t Pages() const { return size_ / kPage; }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::uint8_t* PageAt(std::size_t page) { return data_ + page * kPage; }
  // Page 0 holds the header, whose damage mostly ends in a refusal to open;
  // it is picked as rarely as any other page.
  std::size_t AnyPage() { return Below(Pages()); }
  std::string Name(std::size_t page) { return "page " + std::to_string(page); }

  std::string MutateOnce() {
    switch (Below(16)) {
      case 0:
      case 1: return ZeroPage();
      case 2:
      case 3: return CopyPage();
      case 4:
      case 5:
      case 6: return FlipBits();
      case 7:
      case 8: return OverwriteBytes();
      case 9:
      case 10:
      case 11: return ChangeRowOffset();
      case 12: return CutAtPage();
      case 13: return CutInPage();
      case 14: return AppendPage();
      default: return Fallback();
    }
  }

  std::string ZeroPage() {
    const std::size_t page = AnyPage();
    std::memset(PageAt(page), 0, kPage);
    return "zeroed " + Name(page);
  }

  std::string CopyPage() {
    const std::size_t from = AnyPage();
    const std::size_t to = AnyPage();
    std::memmove(PageAt(to), PageAt(from), kPage);
    return "copied " + Name(from) + " over " + std::to_string(to);
  }

  std::string FlipBits() {
    const std::size_t page = AnyPage();
    const std::size_t bits = 1 + Below(3);
    for (std::size_t i = 0; i < bits; ++i) PageAt(page)[Below(kPage)] ^= static_cast<std::uint8_t>(1u << Below(8));
    return "flipped " + std::to_string(bits) + " bits of " + Name(page);
  }

  std::string OverwriteBytes() {
    static constexpr std::array<std::uint8_t, 4> kInteresting = {0x00, 0xFF, 0x7F, 0x80};
    const std::size_t page = AnyPage();
    const std::size_t count = 1 + Below(8);
    const std::size_t at = Below(kPage - count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      PageAt(page)[at + i] = Below(2) == 0 ? kInteresting[Below(kInteresting.size())] : static_cast<std::uint8_t>(Below(256));
    }
    return "overwrote " + std::to_string(count) + " bytes of " + Name(page) + " at " + std::to_string(at);
  }

  // A damaged row offset makes a row start where another, or the free
  // room, lies: its bytes decode to other values, the case hardest to see.
  std::string ChangeRowOffset() {
    for (int tries = 0; tries < 32; ++tries) {
      const std::size_t page = AnyPage();
      std::uint8_t* p = PageAt(page);
      const std::size_t rows = p[kRowCountOffset] | p[kRowCountOffset + 1] << 8;
      if (p[0] != kDataPageType || rows == 0 || kRowTableOffset + 2 * rows > kPage) continue;
      const std::size_t row = Below(rows);
      std::uint8_t* entry = p + kRowTableOffset + 2 * row;
      auto raw = static_cast<std::uint16_t>(entry[0] | entry[1] << 8);
      switch (Below(4)) {
        case 0: raw ^= kDeletedFlag; break;
        case 1: raw ^= kOverflowFlag; break;
        case 2: raw = static_cast<std::uint16_t>(raw + 1 + Below(16) - (Below(2) == 0 ? 0 : 17)); break;
        default: raw = static_cast<std::uint16_t>((raw & 0xE000) | Below(kPage)); break;
      }
      entry[0] = static_cast<std::uint8_t>(raw);
      entry[1] = static_cast<std::uint8_t>(raw >> 8);
      return "changed row " + std::to_string(row) + "'s offset on " + Name(page);
    }
    return FlipBits();
  }

  std::string CutAtPage() {
    if (Pages() < 2) return FlipBits();
    size_ = (1 + Below(Pages() - 1)) * kPage;
    return "cut at page " + std::to_string(Pages());
  }

  std::string CutInPage() {
    // Inside page 1 or later: a file cut inside its header page is no database.
    if (Pages() < 2) return FlipBits();
    const std::size_t page = 1 + Below(Pages() - 1);
    size_ = std::min(size_, page * kPage + 1 + Below(kPage - 1));
    return "cut inside page " + std::to_string(size_ / kPage);
  }

  // A copy of a page past the end, as a write cut short between growing
  // the file and updating its maps leaves one.
  std::string AppendPage() {
    if (size_ % kPage != 0 || size_ + kPage > maxSize_) return FlipBits();
    const std::size_t from = AnyPage();
    std::memcpy(data_ + size_, PageAt(from), kPage);
    size_ += kPage;
    return "appended a copy of " + Name(from);
  }

  std::string Fallback() {
    if (!fallback_) return OverwriteBytes();
    const std::size_t page = AnyPage();
    const std::size_t length = 1 + Below(kFallbackRun);
    const std::size_t at = Below(kPage - length + 1);
    std::uint8_t* run = PageAt(page) + at;
    std::vector<std::uint8_t> bytes(run, run + length);
    const std::size_t made = std::min(fallback_(bytes.data(), bytes.size(), bytes.size()), length);
    // Bytes it erased are left as they were, so that no page moves.
    std::memcpy(run, bytes.data(), made);
    return "mutated " + std::to_string(length) + " bytes of " + Name(page) + " at " + std::to_string(at);
  }

  std::uint8_t* data_;
  std::size_t size_;
  std::size_t maxSize_;
  std::mt19937 random_;
  const ByteMutator& fallback_;
};

}  // namespace

std::size_t MutatePages(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                        const ByteMutator& fallback, std::string* what) {
  if (size > maxSize) size = maxSize;
  if (size < kPage) {
    // Not even one page: nothing page-shaped to damage.
    return fallback ? fallback(data, size, maxSize) : size;
  }
  std::string account;
  size = Mutator(data, size, maxSize, seed, fallback).Run(account);
  if (what != nullptr) *what = std::move(account);
  return size;
}

}  // namespace jet_fuzz
