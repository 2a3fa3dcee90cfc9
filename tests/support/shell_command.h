// Running a command line under the shell and taking what it prints (Unix).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace test_support {

// `arg` as one shell word, whatever it holds.
inline std::string ShellQuote(std::string_view arg) {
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

// Standard output and standard error of `command`, together. An exit status
// other than 0 is a test failure that shows the command and its output.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
  return out;
}

struct CommandOutcome {
  int status = -1;  // the exit status; -1 when the command did not exit
  std::string out;
  std::string err;
};

// Runs `command` with `input` as its standard input, and keeps its standard
// output and standard error apart. Any exit status is an outcome.
inline CommandOutcome RunCapturing(const std::string& command, const std::string& input = "") {
  const ScratchDir dir("command-");
  WriteAll(dir / "in", input);
  const int raw = std::system((command + " <" + ShellQuote((dir / "in").string()) + " >" +
                               ShellQuote((dir / "out").string()) + " 2>" + ShellQuote((dir / "err").string()))
                                  .c_str());
  CommandOutcome outcome;
  outcome.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadAll(dir / "out");
  outcome.err = ReadAll(dir / "err");
  return outcome;
}

}  // namespace test_support
