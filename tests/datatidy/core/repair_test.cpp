// A damaged database is repaired by the compaction: what could not be kept
// is accounted for, reported beside the database, and the original is the
// backup.
#include <gtest/gtest.h>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/core/repair_report_file.h"
#include "jet/jet_engine.h"
#include "jet/verify_database.h"
#include "scratch_dir.h"
#include "tests/datatidy/torn_page.h"

namespace datatidy_test {
namespace {

using datatidy::CompactOutcome;
using datatidy::RepairSummary;
using datatidy::TryCompactJetDatabase;

class RepairTest : public ScratchDir {};

TEST_F(RepairTest, TornPageIsRepairedWithTheLossReportedBesideTheDatabase) {
  const fs::path db = PlaceDatabase();
  const jet::DatabaseReport sound = jet::VerifyDatabase(Utf8(db), kPassword);
  const std::size_t torn = datatidy_test_support::TearFirstDataPage(Utf8(db), kPassword, "Table1");
  ASSERT_GT(torn, 0u);
  const std::string damaged = ReadAll(db);

  RepairSummary repair;
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, {}, &repair), CompactOutcome::Compacted);
  EXPECT_TRUE(repair.repaired);
  EXPECT_TRUE(repair.lossy);
  EXPECT_EQ(repair.lostRows, torn);
  EXPECT_EQ(repair.backupPath, Utf8(fs::canonical(db)) + ".bak");
  EXPECT_EQ(ReadAll(db.string() + ".bak"), damaged);
  ExpectNoCopyLeft(db);

  // The database is sound again and holds every row the page did not.
  const jet::DatabaseReport after = jet::VerifyDatabase(Utf8(db), kPassword);
  EXPECT_TRUE(after.findings.empty()) << after.findings.front();
  for (const auto& [table, rows] : sound.rowCounts) {
    EXPECT_EQ(after.rowCounts.at(table), table == "Table1" ? rows - torn : rows) << table;
  }

  // The report quotes the data, so it is no more readable than the database.
  ASSERT_EQ(repair.reportPath, Utf8(fs::canonical(db)) + ".repair.txt");
  const std::string report = ReadAll(repair.reportPath);
  EXPECT_NE(report.find("丢失的行: " + std::to_string(torn)), std::string::npos) << report;
  EXPECT_NE(report.find("Table1: "), std::string::npos) << report;
  EXPECT_EQ(fs::status(repair.reportPath).permissions() & fs::perms::all,
            fs::status(db).permissions() & fs::perms::all);

  // The repaired database compacts cleanly, and the old report stays.
  RepairSummary again;
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, {}, &again), CompactOutcome::Compacted);
  EXPECT_FALSE(again.repaired);
  EXPECT_EQ(ReadAll(repair.reportPath), report);
}

TEST_F(RepairTest, SoundDatabaseLeavesNoReport) {
  const fs::path db = PlaceDatabase();
  RepairSummary repair;
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, {}, &repair), CompactOutcome::Compacted);
  EXPECT_FALSE(repair.repaired);
  EXPECT_FALSE(repair.lossy);
  EXPECT_TRUE(repair.reportPath.empty());
  EXPECT_FALSE(fs::exists(db.string() + ".repair.txt"));
}

TEST(RepairReportText, ListsFindingsCountsAndEveryLostRowWithItsValues) {
  jet::RepairReport report;
  for (int i = 0; i < 205; ++i) report.findings.push_back("finding " + std::to_string(i));
  report.tables["Orders"] = {10, 8};
  report.tables["Customers"] = {3, 3};
  jet::RepairChange dropped;
  dropped.table = "Orders";
  dropped.page = 812;
  dropped.row = 3;
  dropped.reason = "its null mask runs past the row";
  dropped.values = {{"OrderID", "10250"}, {"ShipName", "华东商行"}};
  report.changes = {dropped, dropped};
  jet::RepairChange nulled;
  nulled.kind = jet::RepairChange::Kind::NulledValue;
  nulled.table = "Orders";
  nulled.object = "Notes";
  report.changes.push_back(nulled);

  const std::string text = datatidy::FormatRepairReport(report, "/srv/shop/bizmain.mdb", 0);
  for (const std::string expected :
       {"数据库: /srv/shop/bizmain.mdb", "丢失的行: 2", "Orders: 10 / 8 / 2", "Customers: 3 / 3 / 0",
        "finding 199\n", "(另有 5 项)", "row 812:3 dropped (its null mask runs past the row): OrderID=10250, ShipName=华东商行",
        "column \"Notes\" set to null"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("finding 200"), std::string::npos);
}

TEST_F(RepairTest, ReportReplacesAnEarlierOneAndTakesTheDatabasesMode) {
  const fs::path db = PlaceDatabase();
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string path = datatidy::RepairReportPath(Utf8(db));
  WriteAll(path, "an earlier report that is much longer than the new one");
  datatidy::WriteRepairReport(path, "new", Utf8(db));
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(path + ".partial"));
}

}  // namespace
}  // namespace datatidy_test
