// The Chinese fixtures (every text column in sort order 2052): each stored
// key is its row's General key but for the ideographs' weights, the engine's
// table gives each of those weights exactly as Access stored it, and check
// holds the keys to their rows without a finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf.h"
#include "jet/check/checker.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/index_tree.h"
#include "jet/index/keys/learn_weights.h"
#include "reader_support.h"
#include "tests/support/hex.h"

namespace jet {
namespace {

using test_support::Hex;

std::vector<std::string> ChineseFixtures() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(FIXTURES_DIR) + "/jet4-cn")) {
    if (e.path().extension() == ".mdb") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IndexKey2052Fixtures, EveryStoredKeyIsItsRowsKeyWithThePublishedWeights) {
  std::size_t entries = 0, withIdeographs = 0;
  for (const std::string& fixture : ChineseFixtures()) {
    auto db = Database::Open(fixture, "");
    for (const CatalogEntry& table : db->catalog().Tables()) {
      const TableDef def = db->LoadTable(table.tablePage());
      std::unordered_map<std::uint32_t, std::vector<Value>> rows;
      db->ForEachRow(def, [&](const RowLocation& at, Bytes bytes) {
        rows.emplace(at.row.raw(), DecodeRow(db->file(), def, bytes, "row"));
      });
      for (const RealIndex& index : def.realIndexes) {
        IndexTree(
            [&](std::uint32_t page, std::vector<std::uint8_t>& out) {
              PageRef ref = db->file().Read(page);
              out.assign(ref->bytes.begin(), ref->bytes.end());
            },
            index.firstPage, db->file().pageCount())
            .ForEachEntry([&](const IndexEntry& e) {
              ++entries;
              const auto row = rows.find(RowPointer{e.dataPage, e.dataRow}.raw());
              ASSERT_NE(row, rows.end());
              const KeyPattern pattern = IndexKeyPattern(def, index, row->second);
              withIdeographs += !pattern.holes.empty();
              std::u16string unknown;
              const auto key = FillKeyPattern(pattern, LearnedWeights{}, unknown);
              ASSERT_TRUE(key) << fixture << " " << table.name << ": not in the engine's table: "
                               << common::Utf16ToUtf8(unknown);
              EXPECT_EQ(Hex(*key), Hex(e.key)) << fixture << " " << table.name;
            });
      }
    }
  }
  EXPECT_GT(withIdeographs, 200u) << "of " << entries;
}

TEST(IndexKey2052Fixtures, CheckHoldsTheirKeysWithoutAFinding) {
  for (const std::string& fixture : ChineseFixtures()) {
    auto db = Database::Open(fixture, "");
    const CheckReport report = CheckDatabase(db->file());
    for (const Finding& f : report.findings) {
      EXPECT_EQ(f.structure == "index", false) << fixture << ": " << f.Text();
    }
    if (LearnWeights(db->file()).seen().empty()) continue;
    // What the keys say about ideographs is noted, not verified.
    EXPECT_TRUE(std::any_of(report.unverified.begin(), report.unverified.end(), [](const Finding& f) {
      return f.what.find("Chinese characters in index keys") != std::string::npos;
    })) << fixture;
  }
}

// The weights a file teaches are the ones `jetutil weights` prints, and the
// script gathers: each fixture's agree with the engine's table.
TEST(IndexKey2052Fixtures, WhatEachFileTeachesAgreesWithThePublishedTable) {
  for (const std::string& fixture : ChineseFixtures()) {
    auto db = Database::Open(fixture, "");
    std::size_t seen = 0;
    ForEachLearnedWeight(db->file(), [&](const WeightSighting& s) {
      ++seen;
      EXPECT_EQ(PublishedWeight(s.weight.c), std::optional<std::uint16_t>(s.weight.weight))
          << fixture << " " << s.table << " " << s.index;
    });
    if (fixture.find("free-tail") == std::string::npos) {
      EXPECT_GT(seen, 0u) << fixture;
    }
  }
}

}  // namespace
}  // namespace jet
