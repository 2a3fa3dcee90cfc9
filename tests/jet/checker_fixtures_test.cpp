// The checker on the databases Access wrote: no finding on any of them, and
// row counts that agree with the reader's own scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/table/database.h"
#include "jet/base/jet_error.h"
#include "jet/check/verify_database.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

std::string PasswordFor(const fs::path& path) {
  return path.filename().string().find("with-password") != std::string::npos ? "password" : "";
}

std::vector<fs::path> Jet4Fixtures() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(FIXTURES_DIR) / "jet4")) {
    if (e.path().extension() == ".mdb") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CheckerFixtures, EveryAccessDatabaseIsClean) {
  const auto fixtures = Jet4Fixtures();
  ASSERT_FALSE(fixtures.empty());
  for (const fs::path& path : fixtures) {
    SCOPED_TRACE(path.filename().string());
    const DatabaseReport report = VerifyDatabase(path.string(), PasswordFor(path));
    for (const std::string& finding : report.findings) ADD_FAILURE() << finding;

    // Every local table is counted, system tables included, and the counts
    // agree with the reader's scan of the same table.
    auto db = Database::Open(path.string(), PasswordFor(path));
    EXPECT_EQ(report.rowCounts.count("MSysObjects"), 1u);

    // Every page is accounted for: only the two files that share testV2000's
    // history hold pages that Access left reached by nothing.
    const bool leavesPages = path.filename() == "testV2000.mdb" || path.filename() == "testRefGlobalV2000.mdb";
    EXPECT_EQ(CheckDatabase(db->file()).unreachedPages, leavesPages ? 693u : 0u);
    for (const CatalogEntry& table : db->catalog().Tables()) {
      auto it = report.rowCounts.find(table.name);
      ASSERT_NE(it, report.rowCounts.end()) << table.name;
      EXPECT_EQ(it->second, db->CountRows(db->LoadTable(table.tablePage()))) << table.name;
    }
  }
}

TEST(CheckerFixtures, VerifyRefusesWhatItCannotOpen) {
  const std::string withPassword = FIXTURES_DIR "/jet4/mdbreader-password-V2000_with-password.mdb";
  struct Case {
    std::string path, password;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {withPassword, "", ErrorKind::WrongPassword},
      {withPassword, "Password", ErrorKind::WrongPassword},
      {FIXTURES_DIR "/jet3/mdbreader-V1997-test.mdb", "", ErrorKind::NotJet4},
      {FIXTURES_DIR "/jet4/no-such-file.mdb", "", ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    try {
      VerifyDatabase(c.path, c.password);
      ADD_FAILURE() << c.path << " opened";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.path << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace jet
