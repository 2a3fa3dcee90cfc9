// The compaction plan as a value: planned from a real file without writing,
// it must describe a copy where every page has one place and one owner.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "compact_support.h"
#include "jet/compact/compact_plan.h"
#include "jet/compact/compactor.h"
#include "jet/table/database.h"

namespace jet {
namespace {

using namespace jet::testing;

// PageSlots against a plain set of each page's slots: pages whose slots are
// their first n (kept as a count), pages with holes (kept as words), empty
// pages, the last slot a row pointer numbers.
TEST(PageSlotsTest, AnswersAsThePlainSetsItWasGiven) {
  const std::vector<std::set<std::size_t>> pages = {
      {0, 1, 2, 3},                    // the first four
      {},                              // nothing live
      {1, 2, 3},                       // the first deleted
      {0, 2},                          // a hole
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
       29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
       55, 56, 57, 58, 59, 60, 61, 62, 63, 64},  // the first 65: past one word
      {255},                           // the last slot alone
      {63, 64, 200},
  };
  std::vector<std::set<std::size_t>> all = pages;
  all.emplace_back();
  for (std::size_t s = 0; s < 256; ++s) all.back().insert(s);  // every slot
  PageSlots slots;
  for (const auto& page : all) {
    slots.AddPage();
    for (std::size_t s : page) slots.SetOnLast(s);
  }
  slots.Finish();
  ASSERT_EQ(slots.pages(), all.size());
  for (std::size_t p = 0; p < all.size(); ++p) {
    std::uint32_t below = 0;
    for (std::size_t s = 0; s < 256; ++s) {
      EXPECT_EQ(slots.Test(p, s), all[p].count(s) != 0) << "page " << p << " slot " << s;
      EXPECT_EQ(slots.CountBelow(p, s), below) << "page " << p << " slot " << s;
      below += all[p].count(s) != 0 ? 1 : 0;
    }
    if (!all[p].empty()) {
      EXPECT_GT(slots.Slots(p), *all[p].rbegin()) << "page " << p;
    }
  }
  EXPECT_TRUE(PageSlots{}.empty());
}

// Which structure each source page belongs to in the plan; a page claimed
// twice gets both names. Usage-map rows may share a data page with a
// table's rows or long values, so a page of map rows is theirs only when
// nothing else claims it.
std::map<std::uint32_t, std::vector<std::string>> PageOwners(const CompactPlan& plan) {
  std::map<std::uint32_t, std::vector<std::string>> owners;
  auto claim = [&](std::uint32_t page, const std::string& who) {
    if (page < plan.pages.live.size() && plan.pages.live[page]) owners[page].push_back(who);
  };
  claim(0, "header");
  for (const auto& [first, table] : plan.tables) {
    const std::string name = "table " + std::to_string(first);
    for (std::uint32_t p : table.def.pages) claim(p, name + " definition");
    for (std::uint32_t p : table.dataPages) claim(p, name + " data");
  }
  for (const IndexPlan& index : plan.indexes) {
    for (std::uint32_t p : index.sourcePages) {
      claim(p, "table " + std::to_string(index.table) + " index " + std::to_string(index.index));
    }
  }
  for (const LongColumnPlan& column : plan.longColumns) {
    const std::string name = "table " + std::to_string(column.table) + " column " + std::to_string(column.column);
    for (std::uint32_t p : plan.longValuesPacked ? column.homes : column.pages) claim(p, name + " long values");
  }
  for (const auto& [page, owner] : plan.mapPageOwner) claim(page, "usage map page");
  for (const auto& [page, rows] : plan.mapRowsByPage) {
    if (owners.count(page) == 0) claim(page, "usage map rows");
  }
  return owners;
}

class CompactPlanFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(CompactPlanFixture, EveryLivePageHasOnePlaceAndOneOwner) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  auto db = Database::Open(source.string(), password);
  const CompactPlan plan = PlanCompaction(*db);
  const PageMap& pages = plan.pages;
  const std::uint32_t sourceCount = db->file().pageCount();
  ASSERT_EQ(pages.live.size(), sourceCount);
  ASSERT_EQ(pages.newOf.size(), sourceCount);
  ASSERT_EQ(pages.oldOf.size(), pages.count);

  // The header, the global map and the catalog keep their numbers.
  EXPECT_EQ(pages.newOf[0], 0u);
  EXPECT_EQ(pages.newOf[1], 1u);
  EXPECT_EQ(pages.newOf[2], 2u);

  // A live source page has exactly one new number, a dropped one none; the
  // new pages are 0..count-1, each taken once (by a source page, by a page
  // added to a relaid index, or left as a hole: a free page of the copy).
  std::vector<int> taken(pages.count, 0);
  for (std::uint32_t p = 0; p < sourceCount; ++p) {
    if (!pages.live[p]) {
      EXPECT_EQ(pages.newOf[p], kNoPage) << "dropped page " << p;
      continue;
    }
    ASSERT_LT(pages.newOf[p], pages.count) << "page " << p;
    EXPECT_EQ(pages.oldOf[pages.newOf[p]], p);
    ++taken[pages.newOf[p]];
  }
  for (const auto& [slot, index] : plan.extraIndexPage) {
    ASSERT_LT(slot, pages.count);
    EXPECT_EQ(pages.oldOf[slot], kNoPage);
    ++taken[slot];
  }
  for (std::uint32_t hole : pages.holes) ++taken[hole];
  for (std::uint32_t slot = 0; slot < pages.count; ++slot) EXPECT_EQ(taken[slot], 1) << "new page " << slot;
  // Access-written fixtures leave nothing for the copy to keep free.
  EXPECT_TRUE(pages.holes.empty());

  const auto owners = PageOwners(plan);
  for (std::uint32_t p = 0; p < sourceCount; ++p) {
    if (!pages.live[p]) continue;
    const auto it = owners.find(p);
    if (it == owners.end()) {
      ADD_FAILURE() << "live page " << p << " belongs to no structure";
    } else if (it->second.size() != 1) {
      std::string all;
      for (const std::string& who : it->second) all += " [" + who + "]";
      ADD_FAILURE() << "page " << p << " has " << it->second.size() << " owners:" << all;
    }
  }
}

// The plan says how long the copy is, and a plan of the copy moves nothing:
// every page is already where a compaction puts it.
TEST_P(CompactPlanFixture, PlannedCountIsWrittenAndTheCopyPlansNoMove) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  ScratchDir dir;
  const fs::path once = dir / "once.mdb";
  const std::uint32_t planned = PlanCompaction(*Database::Open(source.string(), password)).pages.count;
  const CompactStats stats = Compact({source.string(), password, once.string(), password});
  EXPECT_EQ(stats.destinationPages, planned);
  EXPECT_EQ(fs::file_size(once), std::uint64_t{planned} * kPageSize);

  auto copy = Database::Open(once.string(), password);
  const CompactPlan again = PlanCompaction(*copy);
  EXPECT_EQ(again.pages.count, planned);
  for (std::uint32_t p = 0; p < again.pages.newOf.size(); ++p) EXPECT_EQ(again.pages.newOf[p], p) << "page " << p;
  EXPECT_TRUE(again.pages.holes.empty());
  EXPECT_TRUE(again.extraIndexPage.empty());
}

// Nothing of a run (its passing name, the order of containers) leaks into the copy.
TEST_P(CompactPlanFixture, TwoRunsWriteTheSameBytes) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  ScratchDir dir;
  Compact({source.string(), password, (dir / "a.mdb").string(), password});
  Compact({source.string(), password, (dir / "b.mdb").string(), password});
  EXPECT_TRUE(ReadAll(dir / "a.mdb") == ReadAll(dir / "b.mdb"));
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactPlanFixture, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace jet
