// jetutil check and compact show their progress line on a terminal only: on a
// pseudo-terminal as standard error the line is drawn in place and cleared at
// the end; through a pipe not one byte of it appears.
#include <gtest/gtest.h>

#if defined(JETUTIL_PATH) && !defined(_WIN32)
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "reader_support.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

using test_support::ShellQuote;

struct ProgressCase {
  const char* name;
  const char* label;        // how the line starts
  std::string arguments;    // after the program's name, quoted
  std::string noteAfter;    // what standard error says once the line is gone
  const char* pipedOutput;  // standard output and error through a pipe (a pattern)
};

std::vector<ProgressCase> Cases(const test_support::ScratchDir& dir) {
  const std::string sound = ShellQuote(testing::Jet4Fixture("delTestV2000.mdb"));
  // Access left pages that nothing reaches in this one, and a system
  // table's row count stale; check says so on standard error.
  const std::string unreached = ShellQuote(testing::Jet4Fixture("testV2000.mdb"));
  const std::string note =
      "jetutil check: note: table definition on page 3: table \"MSysACEs\" records 61 rows, its pages hold 64\n"
      "jetutil check: 693 of 743 pages reached by no structure\n";
  return {
      {"CheckSound", "jetutil check: ", "check " + sound, "", ""},
      {"CheckWithNote", "jetutil check: ", "check " + unreached, note,
       "jetutil check: note: [^\n]+\njetutil check: 693 of 743 pages [a-z ]+\n"},
      {"Compact", "jetutil compact: ", "compact " + sound + " " + ShellQuote((dir / "compacted.mdb").string()), "",
       "pages: [0-9]+ -> [0-9]+\n"},
  };
}

std::string Jetutil(const std::string& arguments) {
  return "env -u JETUTIL_PASSWORD -u JETUTIL_NEW_PASSWORD " + ShellQuote(JETUTIL_PATH) + " " + arguments;
}

TEST(JetutilProgress, OnATerminalTheLineIsDrawnInPlaceAndClearedAtTheEnd) {
  test_support::ScratchDir dir;
  for (const ProgressCase& c : Cases(dir)) {
    std::filesystem::remove(dir / "compacted.mdb");
    test_support::PseudoTerminal terminal;
    const test_support::CommandOutcome run =
        test_support::RunCapturing("{ " + Jetutil(c.arguments) + " 2>" + ShellQuote(terminal.devicePath()) + "; }");
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::string shown = terminal.readUntilQuiet();

    // Every drawing starts at the line's start; nothing moves to a new line
    // until the line is cleared.
    ASSERT_TRUE(shown.starts_with(std::string("\r") + c.label)) << c.name << ": " << shown;
    const std::size_t cleared = shown.find(" \r");
    ASSERT_NE(cleared, std::string::npos) << c.name << ": " << shown;
    const std::size_t clearStart = shown.rfind('\r', cleared);
    const std::string drawn = shown.substr(0, clearStart);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << c.name << ": " << shown;
    EXPECT_NE(drawn.find(" pages read ("), std::string::npos) << c.name << ": " << shown;

    // The clearing covers the widest drawing, then returns to the start.
    std::size_t widest = 0;
    for (std::size_t at = 0; at < drawn.size();) {
      const std::size_t next = std::min(drawn.find('\r', at + 1), drawn.size());
      widest = std::max(widest, next - at - 1);
      at = next;
    }
    const std::string clearing = "\r" + std::string(widest, ' ') + "\r";
    EXPECT_EQ(shown.substr(clearStart, clearing.size()), clearing) << c.name << ": " << shown;
    // What follows is what the command says anyway.
    EXPECT_EQ(shown.substr(clearStart + clearing.size()), c.noteAfter) << c.name;
  }
}

TEST(JetutilProgress, ThroughAPipeNothingOfItAppears) {
  test_support::ScratchDir dir;
  for (const ProgressCase& c : Cases(dir)) {
    const test_support::CommandOutcome run =
        test_support::RunCapturing("{ { " + Jetutil(c.arguments) + " 2>&1; } | cat; }");
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.pipedOutput))) << c.name << ": " << run.out;
  }
}

}  // namespace
}  // namespace jet

#endif
