#include "page_mutation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace jet_fuzz {
namespace {

constexpr std::size_t kPages = 12;

// A file of data pages (type 1, three rows each) full of varied bytes, so
// that any change to a page shows.
std::vector<std::uint8_t> DataPages() {
  std::vector<std::uint8_t> file(kPages * kPage);
  std::mt19937 random(7);
  for (std::uint8_t& byte : file) byte = static_cast<std::uint8_t>(random());
  for (std::size_t p = 1; p < kPages; ++p) {
    std::uint8_t* page = file.data() + p * kPage;
    page[0] = 0x01;
    page[12] = 3;
    page[13] = 0;
  }
  return file;
}

std::size_t PagesDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t size) {
  std::size_t differing = 0;
  for (std::size_t p = 0; p < size / kPage; ++p) {
    differing += std::memcmp(a.data() + p * kPage, b.data() + p * kPage, kPage) != 0;
  }
  return differing;
}

// The seed matching of the repair target relies on each mutation staying
// within a few pages and on the file keeping whole pages unless it was cut.
TEST(PageMutation, KeepsPagesWholeAndDamageLocal) {
  const std::vector<std::uint8_t> original = DataPages();
  const std::size_t maxSize = original.size() + kPage;
  std::set<std::string> kinds;
  for (unsigned seed = 0; seed < 2000; ++seed) {
    std::vector<std::uint8_t> file = original;
    file.resize(maxSize);
    std::string what;
    const std::size_t size = MutatePages(file.data(), original.size(), maxSize, seed, {}, &what);
    ASSERT_LE(size, maxSize) << what;
    ASSERT_GE(size, kPage) << what;
    if (size % kPage != 0 || size < original.size()) {
      ASSERT_NE(what.find("cut"), std::string::npos) << what;
    }
    if (size == original.size()) {
      // Up to three mutations, each within one page (a copy over another page changes one).
      EXPECT_LE(PagesDiffering(original, file, size), 3u) << what;
    }
    kinds.insert(what.substr(0, what.find(' ')));
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"appended", "changed", "copied", "cut", "flipped", "overwrote", "zeroed"}));
}

TEST(PageMutation, SameSeedSameDamage) {
  std::vector<std::uint8_t> a = DataPages();
  std::vector<std::uint8_t> b = a;
  std::string whatA;
  std::string whatB;
  const std::size_t sizeA = MutatePages(a.data(), a.size(), a.size(), 42, {}, &whatA);
  const std::size_t sizeB = MutatePages(b.data(), b.size(), b.size(), 42, {}, &whatB);
  EXPECT_EQ(whatA, whatB);
  ASSERT_EQ(sizeA, sizeB);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeA));
}

// Without a fallback, a run libFuzzer would mutate is overwritten instead;
// with one, it gets only a small run of one page and cannot shift pages.
TEST(PageMutation, FallbackMutatesASmallRunInPlace) {
  const std::vector<std::uint8_t> original = DataPages();
  std::size_t calls = 0;
  const ByteMutator eraseAll = [&](std::uint8_t*, std::size_t size, std::size_t maxSize) {
    ++calls;
    EXPECT_LE(size, 64u);
    EXPECT_EQ(size, maxSize);
    return std::size_t{0};
  };
  for (unsigned seed = 0; seed < 400; ++seed) {
    std::vector<std::uint8_t> file = original;
    std::string what;
    const std::size_t size = MutatePages(file.data(), file.size(), file.size(), seed, eraseAll, &what);
    // It erased all it was given: nothing moved, nothing else changed.
    if (what.rfind("mutated", 0) == 0 && what.find(';') == std::string::npos) {
      EXPECT_EQ(file, original) << what;
    }
    EXPECT_LE(size, original.size());
  }
  EXPECT_GT(calls, 0u);
}

}  // namespace
}  // namespace jet_fuzz
