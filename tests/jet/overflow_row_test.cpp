// Rows moved off their home slot: the row scan, the checker and the
// compaction follow them by one rule, so what one accepts the others read.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/page/data_page.h"
#include "jet/base/jet_error.h"
#include "jet/page/overflow_row.h"
#include "reader_support.h"

namespace jet {
namespace {

using testing::ScratchDir;

std::vector<std::string> Table1Rows(const std::string& path) {
  auto db = Database::Open(path, "");
  std::vector<std::string> lines;
  TableDef def = db->LoadTable("Table1");
  db->ForEachRecord(def, [&](const std::vector<Value>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += FormatValue(def.columns[i], values[i]) + "\t";
    lines.push_back(line);
  });
  return lines;
}

std::vector<std::uint8_t> Pointer(RowPointer to) {
  return {to.row, static_cast<std::uint8_t>(to.page), static_cast<std::uint8_t>(to.page >> 8),
          static_cast<std::uint8_t>(to.page >> 16)};
}

// A copy of overflowTestV2000 in which a moved row of Table1 moved again:
// its home slot points at a new row on the data's page, flagged deleted and
// overflow, which points on at the data (a row moved twice) or, for a loop,
// at itself.
std::string MoveAgain(const ScratchDir& dir, bool loop) {
  const std::string path = dir.Copy("overflowTestV2000.mdb");
  RowLocation moved{};
  std::array<std::uint8_t, kPageSize> laid{};
  std::uint64_t homeAt = 0;
  RowPointer stub;
  {
    auto db = Database::Open(path, "");
    db->ForEachRow(db->LoadTable("Table1"), [&](const RowLocation& at, Bytes) {
      if (!(at.row == at.data)) moved = at;
    });
    EXPECT_FALSE(moved.row == moved.data) << "the fixture has no overflow row";
    // The data's page laid again with the new row last: the other rows keep
    // their numbers, so every pointer to them stays right.
    const PageRef source = db->file().Read(moved.data.page);
    const DataPage page(source);
    std::vector<Bytes> rows;
    std::vector<std::uint16_t> flags;
    for (std::size_t r = 0; r < page.rowCount(); ++r) {
      rows.push_back(page.row(r));
      flags.push_back(page.slot(r).raw & (kRowDeletedFlag | kRowOverflowFlag));
    }
    stub = {moved.data.page, static_cast<std::uint8_t>(page.rowCount())};
    const std::vector<std::uint8_t> next = Pointer(loop ? stub : moved.data);
    rows.push_back(Bytes(next));
    flags.push_back(kRowDeletedFlag | kRowOverflowFlag);
    laid = source->bytes;
    LayDataPageRows(laid, rows, flags);
    homeAt = std::uint64_t{moved.row.page} * kPageSize +
             DataPage(db->file().Read(moved.row.page)).slot(moved.row.row).start;
  }
  testing::PatchBytes(path, std::uint64_t{moved.data.page} * kPageSize, {laid.begin(), laid.end()});
  testing::PatchBytes(path, homeAt, Pointer(stub));
  return path;
}

TEST(OverflowRow, ARowMovedTwiceIsCheckedReadAndCompactedAlike) {
  ScratchDir dir;
  const std::vector<std::string> pristine = Table1Rows(testing::Jet4Fixture("overflowTestV2000.mdb"));
  const std::string path = MoveAgain(dir, false);

  {
    auto file = PageFile::Open(path);
    const CheckReport report = CheckDatabase(*file);
    EXPECT_TRUE(report.clean()) << report.findings.front().Text();
  }
  EXPECT_EQ(Table1Rows(path), pristine);

  const std::string out = dir.Path("out.mdb");
  const CompactStats stats = Compact({path, "", out, ""});
  EXPECT_TRUE(stats.repair.findings.empty());
  auto file = PageFile::Open(out);
  const CheckReport strict = CheckDatabase(*file, {.strict = true});
  EXPECT_TRUE(strict.clean()) << strict.findings.front().Text();
  EXPECT_EQ(Table1Rows(out), pristine);
}

TEST(OverflowRow, ALoopIsDamageToEveryReader) {
  ScratchDir dir;
  const std::string path = MoveAgain(dir, true);

  auto file = PageFile::Open(path);
  const CheckReport report = CheckDatabase(*file);
  ASSERT_FALSE(report.clean());
  EXPECT_NE(report.findings.front().Text().find("overflow row"), std::string::npos)
      << report.findings.front().Text();
  try {
    Table1Rows(path);
    ADD_FAILURE() << "a looping overflow row was read";
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
    EXPECT_NE(std::string(e.what()).find("more than " + std::to_string(kMaxOverflowHops)), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace jet
