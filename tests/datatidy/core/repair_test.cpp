// A damaged database is repaired by the compaction: what could not be kept
// is accounted for, reported beside the database, and the original is the
// backup.
#include <gtest/gtest.h>

#include <algorithm>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/core/repair_report_file.h"
#include "jet/check/verify_database.h"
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
  ASSERT_TRUE(repair.reportPath.starts_with(Utf8(fs::canonical(db)) + ".repair-")) << repair.reportPath;
  const std::string report = ReadAll(repair.reportPath);
  EXPECT_NE(report.find("业务数据丢失了 " + std::to_string(torn) + " 行"), std::string::npos) << report;
  EXPECT_NE(report.find("表 Table1: 原有 "), std::string::npos) << report;
  EXPECT_NE(report.find("本报告: " + repair.reportPath), std::string::npos) << report;
  EXPECT_EQ(fs::status(repair.reportPath).permissions() & fs::perms::all,
            fs::status(db).permissions() & fs::perms::all);

  // The repaired database compacts cleanly, and the old report stays.
  RepairSummary again;
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, {}, &again), CompactOutcome::Compacted);
  EXPECT_FALSE(again.repaired);
  EXPECT_EQ(ReadAll(repair.reportPath), report);

}

// A business table whose definition is gone cannot be kept: the summary
// names it, apart from the rows, so that the dialog can say so.
TEST_F(RepairTest, TableLostWholeIsNamedInTheSummary) {
  const fs::path db = PlaceDatabase();
  datatidy_test_support::ZeroTableDefinition(Utf8(db), kPassword, "Table1");

  RepairSummary repair;
  ASSERT_EQ(TryCompactJetDatabase(Utf8(db), kPassword, {}, &repair), CompactOutcome::Compacted);
  EXPECT_TRUE(repair.repaired);
  EXPECT_TRUE(repair.lossy);
  EXPECT_EQ(repair.lostTables, std::vector<std::string>{"Table1"});
  const jet::DatabaseReport after = jet::VerifyDatabase(Utf8(db), kPassword);
  EXPECT_TRUE(after.findings.empty()) << after.findings.front();
  EXPECT_EQ(after.rowCounts.count("Table1"), 0u);
  EXPECT_NE(ReadAll(repair.reportPath).find("表 Table1: 整张表丢失"), std::string::npos);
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

// The summary speaks of tables by name, business tables first and system
// rows apart, a table lost whole as such, each lost business row by its
// values; the engine's lines come after, the many cut short.
TEST(RepairReportText, SaysWhatWasLostInPlainWordsThenTheEnginesLines) {
  jet::RepairReport report;
  for (int i = 0; i < 205; ++i) report.findings.push_back("finding " + std::to_string(i));
  report.tables["Orders"] = {10, 8, false};
  report.tables["Customers"] = {3, 3, false};
  report.tables["RECH2"] = {718, 0, false};
  report.tables["MSysObjects"] = {1205, 5, true};
  jet::RepairChange dropped;
  dropped.table = "Orders";
  dropped.page = 812;
  dropped.row = 3;
  dropped.reason = "its null mask runs past the row";
  dropped.values = {{"OrderID", "10250"}, {"ShipName", "华东商行"}};
  jet::RepairChange keyOnly = dropped;
  keyOnly.values = {{"OrderID", "10248"}};
  report.changes = {dropped, keyOnly};
  jet::RepairChange lost;
  lost.kind = jet::RepairChange::Kind::LostTable;
  lost.table = "RECH2";
  report.changes.push_back(lost);
  jet::RepairChange missing;
  missing.kind = jet::RepairChange::Kind::MissingRows;
  missing.table = "RECH2";
  missing.rows = 718;
  report.changes.push_back(missing);
  jet::RepairChange system;
  system.table = "MSysObjects";
  for (int i = 0; i < 1200; ++i) report.changes.push_back(system);

  const std::string text = datatidy::FormatRepairReport(report, "/srv/shop/bizmain.mdb", "/srv/shop/r.txt", 0);
  std::size_t at = 0;
  for (const std::string expected :
       {"数据库: /srv/shop/bizmain.mdb", "本报告: /srv/shop/r.txt", "业务数据丢失了 720 行", "表 Customers: 原有 3 行，保留 3 行，丢失 0 行",
        "表 Orders: 原有 10 行，保留 8 行，丢失 2 行", "表 RECH2: 整张表丢失（原有 718 行）", "系统表", "丢失了 1200 行",
        "表 Orders:\n  OrderID=10250，ShipName=华东商行\n  OrderID=10248\n", "表 RECH2（整张表丢失）:\n  另有 718 行",
        "技术细节", "finding 199\n", "(另有 5 项)", "Orders: 10 / 8 / 2",
        "row 812:3 dropped (its null mask runs past the row): OrderID=10250, ShipName=华东商行", "(另有 204 项)"}) {
    const std::size_t found = text.find(expected, at);
    EXPECT_NE(found, std::string::npos) << expected << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("finding 200"), std::string::npos);
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 1300);
}

// A table lost with its definition and catalog row (a file cut short)
// leaves neither its name nor its count: the summary must not say that no
// business data was lost.
TEST(RepairReportText, TableLostWithItsDefinitionIsNeverNoLoss) {
  jet::RepairReport report;
  report.tables["Customers"] = {3, 3, false};
  report.tables["table on page 400"] = {0, 0, false};
  jet::RepairChange lost;
  lost.kind = jet::RepairChange::Kind::LostTable;
  lost.table = "table on page 400";
  report.changes.push_back(lost);

  const std::string text = datatidy::FormatRepairReport(report, "/srv/shop/bizmain.mdb", "/srv/shop/r.txt", 0);
  std::size_t at = 0;
  for (const std::string expected :
       {"业务数据有整张表丢失。", "表 （名称无法读出，定义在第 400 页）: 整张表丢失（原有行数无法得知）", "二、丢失的行",
        "表 （名称无法读出，定义在第 400 页）（整张表丢失）:\n  内容无法读出\n"}) {
    const std::size_t found = text.find(expected, at);
    EXPECT_NE(found, std::string::npos) << expected << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("没有丢失行"), std::string::npos) << text;
  EXPECT_EQ(text.find("（没有）"), std::string::npos) << text;
}

// Each run's report has a name of its own, a second within one second too.
TEST(RepairReportPath, NamesEachRunApart) {
  EXPECT_NE(datatidy::RepairReportPath("/d/b.mdb", 0), datatidy::RepairReportPath("/d/b.mdb", 1));
  EXPECT_NE(datatidy::RepairReportPath("/d/b.mdb", 0), datatidy::RepairReportPath("/d/b.mdb", 0, 2));
}

TEST_F(RepairTest, ReportReplacesAnEarlierOneAndTakesTheDatabasesMode) {
  const fs::path db = PlaceDatabase();
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string path = datatidy::RepairReportPath(Utf8(db), 0);
  WriteAll(path, "an earlier report that is much longer than the new one");
  datatidy::WriteRepairReport(path, "new", Utf8(db));
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(path + ".partial"));
}

}  // namespace
}  // namespace datatidy_test
