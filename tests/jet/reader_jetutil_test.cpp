// jetutil info and dump as scripts meet them: output lines, exit status, one-line errors, passwords.
#include <gtest/gtest.h>

#if defined(JETUTIL_PATH) && !defined(_WIN32)
#include "reader_support.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

using testing::Jet4Fixture;
using testing::ScratchDir;

using Outcome = test_support::CommandOutcome;

// Runs jetutil with args (each single-quoted), an environment prefix and standard input.
Outcome Jetutil(const std::vector<std::string>& args, const std::string& env = "", const std::string& input = "") {
  // The inherited JETUTIL_PASSWORD is dropped first, so a value set in the shell that runs the
  // tests can't change a result; env comes after it and may set the variable again. Unlike the
  // arguments, env goes in unquoted, so it has to be a plain NAME=value that the shell passes on
  // unchanged.
  std::string cmd = "env -u JETUTIL_PASSWORD " + env + " " + test_support::ShellQuote(JETUTIL_PATH);
  for (const auto& a : args) cmd += " " + test_support::ShellQuote(a);
  return test_support::RunCapturing(cmd, input);
}

// True when the first newline is also the last character: "a\n" passes, "a\nb\n" and "a" do not.
// The empty check is needed because size() - 1 wraps to npos for an empty string, which is also
// what find returns there.
bool OneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

// The output is compared whole, so a renamed key, a changed order or an extra line fails here just
// as a wrong count does.
TEST(ReaderJetutil, InfoPrintsTheDocumentedKeys) {
  Outcome o = Jetutil({"info", Jet4Fixture("indexTestV2000.mdb")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "format: Jet 4\npages: 72\nfree pages: 3\nunreached pages: 0\nencoded: no\npassword: none\ntables: 3\nrows: 11\n");
  EXPECT_EQ(o.err, "");
}

// The cases cover each way of handing over a password and the ways that must be refused. A success
// has to report that a password is set; a failure has to leave standard output empty and give a
// single line on standard error.
TEST(ReaderJetutil, PasswordComesFromEnvironmentOrFileNeverTheCommandLine) {
  ScratchDir dir;
  const std::string db = Jet4Fixture("mdbreader-password-V2000_with-password.mdb");
  testing::WriteAll(dir.Path("pw"), "password\r\n");
  testing::WriteAll(dir.Path("bad"), "Password\n");
  // The expected status separates two kinds of failure: 1 when the password is absent or wrong, 2
  // when the password file can't be read or the option isn't accepted.
  struct Case {
    std::vector<std::string> args;
    std::string env, input;
    int status;
  };
  // The pw file ends in "\r\n", so its line ending must not count as part of the password. The
  // option may stand before or after the database, and "-" takes the password from standard input.
  // The capital P in the wrong values shows that case matters.
  for (const Case& c : {Case{{"info", db}, "JETUTIL_PASSWORD=password", "", 0},
                        Case{{"info", "--password-file", dir.Path("pw"), db}, "", "", 0},
                        Case{{"info", db, "--password-file", "-"}, "", "password\n", 0},
                        // The file wins over the environment.
                        Case{{"info", "--password-file", dir.Path("pw"), db}, "JETUTIL_PASSWORD=nope", "", 0},
                        Case{{"info", db}, "", "", 1},
                        Case{{"info", db}, "JETUTIL_PASSWORD=Password", "", 1},
                        Case{{"info", "--password-file", dir.Path("bad"), db}, "", "", 1},
                        Case{{"info", "--password-file", dir.Path("none"), db}, "", "", 2},
                        Case{{"info", "--password=password", db}, "", "", 2},
                        Case{{"info", "--password", "password", db}, "", "", 2}}) {
    Outcome o = Jetutil(c.args, c.env, c.input);
    std::string label = c.args[1] + " " + c.env;
    EXPECT_EQ(o.status, c.status) << label << ": " << o.err;
    if (c.status == 0) {
      EXPECT_NE(o.out.find("password: set\n"), std::string::npos) << label;
    } else {
      EXPECT_TRUE(OneLine(o.err)) << label << ": " << o.err;
      EXPECT_EQ(o.out, "") << label;
      // An error that ended by quoting the rejected password from the bad file or the environment
      // would contain this text.
      EXPECT_EQ(o.err.find("Password\n"), std::string::npos);
    }
  }
}

TEST(ReaderJetutil, ErrorsAreOneLineWithNonZeroStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // The dump case names Table1 before the unknown table, yet standard output must stay empty, so
  // an unknown name has to be noticed before anything is printed for an earlier one.
  for (const Case& c : {Case{{"info", testing::Jet3Fixture()}, "Jet 3"},
                        Case{{"info", Jet4Fixture("no-such-file.mdb")}, "no-such-file.mdb"},
                        Case{{"dump", Jet4Fixture("indexTestV2000.mdb"), "Table1", "NoSuchTable"}, "NoSuchTable"},
                        Case{{"info"}, "usage"},
                        Case{{"frobnicate"}, "frobnicate"}}) {
    Outcome o = Jetutil(c.args);
    EXPECT_NE(o.status, 0) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    // An unknown command prints its error and then the usage, which takes more than one line, so
    // only the mention and the status are checked for it.
    if (c.args[0] != "frobnicate") {
      EXPECT_TRUE(OneLine(o.err)) << o.err;
    }
  }
}

TEST(ReaderJetutil, DumpPrintsHeaderAndOneLinePerRow) {
  Outcome all = Jetutil({"dump", Jet4Fixture("delColTestV2000.mdb")});
  EXPECT_EQ(all.status, 0) << all.err;
  // Fields are separated by tabs. The header gives the table name and then name:type for each
  // column, and the first word of a line tells a header from a row.
  EXPECT_EQ(all.out,
            "table\tTable1\tid:long\tid2:long\tdata:text\tdata2:text\n"
            "row\t0\t2\tfoo\tfoo2\n"
            "row\t3\t5\tbar\tbar2\n");
  // Named tables come in the order asked for; system tables may be named.
  Outcome named = Jetutil({"dump", Jet4Fixture("indexTestV2000.mdb"), "Table3", "MSysAccessObjects"});
  EXPECT_EQ(named.status, 0) << named.err;
  // rfind with position 0 can match only at the start, so this is a prefix test: Table3 must come
  // first. The newline in the next check makes the second header start a line of its own further
  // down.
  EXPECT_EQ(named.out.rfind("table\tTable3\t", 0), 0u) << named.out.substr(0, 80);
  EXPECT_NE(named.out.find("\ntable\tMSysAccessObjects\t"), std::string::npos);
}

// Help and version go to standard output with status 0, so that they can be
// piped; a command line that does not fit shows the usage on standard error
// with status 2, and nothing on standard output.
TEST(ReaderJetutil, HelpVersionAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart, errStart;
  };
  for (const Case& c : {Case{{"--help"}, 0, "usage: jetutil info DB", ""},
                        Case{{"-h"}, 0, "usage: jetutil info DB", ""},
                        Case{{"--version"}, 0, "jetutil ", ""},
                        Case{{}, 2, "", "usage: jetutil info DB"},
                        Case{{"--verbose"}, 2, "", "jetutil: unknown command \"--verbose\"\nusage: "},
                        Case{{"check"}, 2, "", "jetutil check: usage: jetutil check [--strict] DB\n"}}) {
    Outcome o = Jetutil(c.args);
    // One case has no arguments at all, so args[0] can't be used unguarded.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.status, c.status) << label;
    // An empty expected prefix matches every output, which is why the streams that must stay
    // silent are compared with "" separately below.
    EXPECT_EQ(o.out.rfind(c.outStart, 0), 0u) << label << ": " << o.out;
    EXPECT_EQ(o.err.rfind(c.errStart, 0), 0u) << label << ": " << o.err;
    if (c.outStart.empty()) {
      EXPECT_EQ(o.out, "") << label;
    }
    if (c.errStart.empty()) {
      EXPECT_EQ(o.err, "") << label;
    }
  }
  // The version is one line, "jetutil MAJOR.MINOR".
  const std::string version = Jetutil({"--version"}).out;
  EXPECT_TRUE(OneLine(version)) << version;
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
}

}  // namespace
}  // namespace jet
#endif
