/*
 * Pins the text format of connection strings from both directions. Tables of literal strings fix
 * what ParseConnectionString accepts and what it refuses, and the round-trip tests feed
 * BuildConnectionString's output back into the parser, so quoting and unquoting must agree. A
 * change to the quoting rules on one side alone shows up in the round trip, while a matching
 * change on both sides is still caught by the literal strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "jet/engine/connection_string.h"
#include "jet/base/jet_error.h"

namespace jet {
namespace {

// The name becomes the test's suffix, so it must be unique within its suite and hold only letters,
// digits and underscores.
struct ParseCase {
  const char* name;
  std::string text;
  std::string dataSource;
  std::string password;
};

class ConnectionStringParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConnectionStringParse, ReadsPathAndPassword) {
  const ParseCase& c = GetParam();
  ConnectionString parsed = ParseConnectionString(c.text);
  EXPECT_EQ(parsed.dataSource, c.dataSource);
  EXPECT_EQ(parsed.password, c.password);
}

// Blanks around keys and unquoted values are dropped, but those inside quotes are kept. Within a
// quoted value the same quote character is written twice, so 'it''s' reads as it's, while the
// other quote character stands for itself. A missing password reads as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringParse,
    ::testing::Values(
        ParseCase{"plain",
                  "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/biz.mdb;"
                  "Jet OLEDB:Database Password=secret;",
                  "/d/biz.mdb", "secret"},
        ParseCase{"keys_any_case_blanks_no_trailing_semicolon",
                  "  provider = microsoft.jet.oledb.4.0 ; DATA SOURCE = C:\\data\\biz.mdb ;"
                  " jet oledb:database password =  pw  ",
                  "C:\\data\\biz.mdb", "pw"},
        ParseCase{"double_quoted_with_separators",
                  "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/a;b=c/x.mdb\";"
                  "Jet OLEDB:Database Password=\"p;w=d\";",
                  "/a;b=c/x.mdb", "p;w=d"},
        ParseCase{"doubled_quotes_inside",
                  "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"say \"\"hi\"\".mdb\";"
                  "Jet OLEDB:Database Password='it''s';",
                  "say \"hi\".mdb", "it's"},
        ParseCase{"quoted_keeps_blanks_and_other_quote",
                  "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=' x\"y ';"
                  "Jet OLEDB:Database Password=\" \";",
                  " x\"y ", " "},
        ParseCase{"no_password_and_ignored_keys",
                  "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=a.mdb;Mode=Share Deny Write",
                  "a.mdb", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string text;
  ErrorKind kind;
};

class ConnectionStringRefused : public ::testing::TestWithParam<BadCase> {};

// Every password fragment in the table is spelled s3cr, so a single search of the message covers
// each case that carries one.
TEST_P(ConnectionStringRefused, WithItsKindAndNeverEchoingThePassword) {
  const BadCase& c = GetParam();
  try {
    ParseConnectionString(c.text);
    // Reached only when parsing succeeds; FAIL also returns from the test.
    FAIL() << "parsed";
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(std::string(e.what()).find("s3cr"), std::string::npos) << e.what();
  }
}

// In the spilling case an unquoted password x;s3cr=t ends at the semicolon, which turns its tail
// into a key. A message that named the unknown key would therefore reveal part of the password.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringRefused,
    ::testing::Values(
        BadCase{"other_provider",
                "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=a.mdb;Jet OLEDB:Database Password=s3cr",
                ErrorKind::UnknownProvider},
        BadCase{"no_provider", "Data Source=a.mdb", ErrorKind::BadConnectionString},
        BadCase{"empty_data_source",
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;Jet OLEDB:Database Password=s3cr;",
                ErrorKind::BadConnectionString},
        BadCase{"unclosed_quote",
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=\"s3cr",
                ErrorKind::BadConnectionString},
        BadCase{"text_after_quote",
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"a\"b.mdb",
                ErrorKind::BadConnectionString},
        BadCase{"unquoted_password_spilling_into_a_key",
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=x;s3cr=t",
                ErrorKind::BadConnectionString},
        BadCase{"data_source_twice",
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Data Source=b.mdb",
                ErrorKind::BadConnectionString},
        BadCase{"key_without_equals", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source",
                ErrorKind::BadConnectionString}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever a path or password holds, building and parsing gives it back
// unchanged and cannot add or replace a key.
TEST(ConnectionStringRoundTrip, HostileValuesSurviveBuildAndParse) {
  // Each value serves both as path and as password. Several hold separators, both quote characters
  // or whole key=value pairs, which would end the value early if written unquoted.
  const std::string values[] = {
      "",
      "plain",
      "a;b",
      "k=v",
      "\"quoted\"",
      "'single'",
      " lead and trail ",
      "x;Data Source=/etc/passwd;Jet OLEDB:Database Password=",
      "\";Provider=Other;\"",
      "''\"\";;==",
      "\xE6\x95\xB0\xE6\x8D\xAE.mdb",
  };
  for (const std::string& path : values) {
    for (const std::string& password : values) {
      // An empty data source is refused by the parser, so only the password may be empty; this
      // leaves 10 paths times 11 passwords.
      if (path.empty()) continue;
      const std::string text = BuildConnectionString(path, password);
      ConnectionString parsed = ParseConnectionString(text);
      EXPECT_EQ(parsed.dataSource, path) << text;
      EXPECT_EQ(parsed.password, password) << text;
      // Fails if a value such as ";Provider=Other;" breaks out of its quotes and replaces the
      // provider.
      EXPECT_EQ(parsed.provider, kJetProvider);
    }
  }
}

// Compares exact text, since a round trip alone would also pass if every value were quoted.
TEST(ConnectionStringRoundTrip, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteConnectionValue("C:\\data\\biz.mdb"), "C:\\data\\biz.mdb");
  EXPECT_EQ(QuoteConnectionValue("a;b"), "\"a;b\"");
  EXPECT_EQ(QuoteConnectionValue("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(BuildConnectionString("/d/biz.mdb", "pw"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/biz.mdb;"
            "Jet OLEDB:Database Password=pw;");
}

}  // namespace
}  // namespace jet
