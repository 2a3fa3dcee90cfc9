// jetutil check as scripts meet it: findings on standard output, exit 0 only
// for a sound database, one-line errors for files it cannot open.
#include <gtest/gtest.h>

#if defined(JETUTIL_PATH) && !defined(_WIN32)
#include <algorithm>
#include <sstream>

#include "jet/page/data_page.h"
#include "reader_support.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

using testing::ScratchDir;

using CheckRun = test_support::CommandOutcome;

CheckRun Check(const std::string& db, const std::string& env = "", const std::string& options = "") {
  return test_support::RunCapturing("env -u JETUTIL_PASSWORD " + env + " " + test_support::ShellQuote(JETUTIL_PATH) +
                                    " check " + options + " " + test_support::ShellQuote(db));
}

TEST(CheckerJetutil, SoundDatabasePrintsNothingAndExitsZero) {
  const CheckRun r = Check(testing::Jet4Fixture("mdbreader-password-V2000_with-password.mdb"),
                      "JETUTIL_PASSWORD=password");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(CheckerJetutil, EachFindingIsOneLineAndTheExitIsNonZero) {
  ScratchDir dir;
  const std::string copy = dir.Copy("delTestV2000.mdb");
  // Pages 14 and 15 hold the rows of MSysObjects and MSysACEs; damage their
  // free-space fields.
  CheckRun before = Check(copy);
  ASSERT_EQ(before.status, 0) << before.out << before.err;
  testing::PatchBytes(copy, 14 * kPageSize + kDataPageFreeSpaceOffset, {0x00, 0x00});
  testing::PatchBytes(copy, 15 * kPageSize + kDataPageFreeSpaceOffset, {0x00, 0x00});
  const CheckRun r = Check(copy);
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_NE(line.find(" on page "), std::string::npos) << line;
  }
  EXPECT_GE(count, 2) << r.out;
  EXPECT_NE(r.err.find("finding"), std::string::npos) << r.err;
}

TEST(CheckerJetutil, BothStreamsInOneFileKeepWholeLines) {
  // A global map that marks every page free: one finding per page in use,
  // more than a buffer's worth of standard output. The count comes last and
  // no line is split by it.
  ScratchDir dir;
  const std::string copy = dir.Copy("testV2000.mdb");
  testing::PatchBytes(copy, kPageSize + 0xf9b + 5, std::vector<std::uint8_t>(96, 0xff));
  const CheckRun r = test_support::RunCapturing("{ env -u JETUTIL_PASSWORD " +
                                                test_support::ShellQuote(JETUTIL_PATH) + " check " +
                                                test_support::ShellQuote(copy) + " 2>&1; }");
  EXPECT_EQ(r.status, 1);
  ASSERT_GT(r.out.size(), 4096u) << r.out;
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_FALSE(all.empty());
  // testV2000's stale count of MSysACEs is a note, on standard error.
  std::size_t findings = 0;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].starts_with("jetutil check: note: ")) continue;
    EXPECT_EQ(all[i].rfind("usage map on page 1: the global usage map marks page ", 0), 0u) << all[i];
    ++findings;
  }
  EXPECT_EQ(all.back(), "jetutil check: " + std::to_string(findings) + " findings");
}

TEST(CheckerJetutil, UnreachedPagesAreCountedAndStrictMakesThemFindings) {
  // testV2000 holds 693 pages that nothing reaches (Access left them);
  // delTestV2000 has none.
  struct Case {
    const char* fixture;
    const char* options;
    int status;
    const char* out;  // part of standard output ("" for none at all)
    const char* err;  // part of standard error ("" for none at all)
  };
  const std::vector<Case> cases = {
      {"testV2000.mdb", "", 0, "", "jetutil check: 693 of 743 pages reached by no structure\n"},
      // and a system table's stale row count, a note unless strict
      {"testV2000.mdb", "", 0, "", "jetutil check: note: table definition on page 3: table \"MSysACEs\" records 61"},
      {"testV2000.mdb", "--strict", 1, "database on page 147: no structure reaches pages 147 to 702\n",
       "jetutil check: 7 findings\n"},
      {"delTestV2000.mdb", "--strict", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.options);
    const CheckRun r = Check(testing::Jet4Fixture(c.fixture), "", c.options);
    EXPECT_EQ(r.status, c.status);
    for (const auto& [text, expected] : {std::pair{r.out, c.out}, std::pair{r.err, c.err}}) {
      if (*expected == '\0') {
        EXPECT_EQ(text, "");
      } else {
        EXPECT_NE(text.find(expected), std::string::npos) << text;
      }
    }
  }
}

TEST(CheckerJetutil, FilesItCannotOpenGiveOneLineErrors) {
  struct Case {
    std::string db, env;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {testing::Jet4Fixture("mdbreader-password-V2000_with-password.mdb"), "JETUTIL_PASSWORD=wrong", "password"},
      {testing::Jet3Fixture(), "", "Jet 3"},
      {testing::Jet4Fixture("missing.mdb"), "", "missing.mdb"},
  };
  for (const Case& c : cases) {
    const CheckRun r = Check(c.db, c.env);
    EXPECT_EQ(r.status, 1) << c.db;
    EXPECT_EQ(r.out, "") << c.db;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace jet
#endif
