#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "jet/connection_string.h"
#include "jet/jet_engine.h"

namespace jet {
namespace {

using namespace jet::testing;

// Quotes an argument for the shell.
std::string Shell(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Standard output of a command; the exit status must be 0.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class CompactExternal : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    source_ = Jet4Fixtures() / GetParam();
    output_ = dir_ / "compacted.mdb";
    const std::string password = FixturePassword(GetParam());
    JetEngine().CompactDatabase(BuildConnectionString(source_.string(), password),
                                BuildConnectionString(output_.string(), password));
  }
  ScratchDir dir_;
  fs::path source_, output_;
};

// mdbtools reads the same tables, system tables included, with the same rows
// from the source and from the copy (table ids are kept, so nothing to map).
TEST_P(CompactExternal, MdbToolsReadsTheSameRows) {
  const std::string tables = RunCommand("mdb-tables -S -1 " + Shell(source_.string()));
  EXPECT_EQ(RunCommand("mdb-tables -S -1 " + Shell(output_.string())), tables);
  for (const std::string& table : Lines(tables)) {
    EXPECT_EQ(RunCommand("mdb-export " + Shell(output_.string()) + " " + Shell(table)),
              RunCommand("mdb-export " + Shell(source_.string()) + " " + Shell(table)))
        << table;
  }
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactExternal, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace jet
