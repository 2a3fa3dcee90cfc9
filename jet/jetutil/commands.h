// The subcommands of jetutil and the argument handling they share.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jet::jetutil {

// Each takes the arguments after the subcommand's name and returns the exit
// status; errors are thrown (JetError, UsageError) and reported by main.
int RunInfo(std::vector<std::string> args);
int RunDump(std::vector<std::string> args);
int RunCheck(std::vector<std::string> args);
int RunCompact(std::vector<std::string> args);
int RunWeights(std::vector<std::string> args);

// `compact` salvaged a damaged source and lost rows or values doing so.
inline constexpr int kExitRepairedWithLosses = 3;

// A command line that does not fit the subcommand (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes "<fileOption> FILE" out of args and returns the file's first line
// ("-": standard input); otherwise the value of the environment variable
// envVar; otherwise "". A password given any other way on the command line
// ("--password=...") is refused with UsageError, so it never shows in ps.
std::string TakePassword(std::vector<std::string>& args, std::string_view fileOption, const char* envVar);

// The source password of every subcommand: --password-file or JETUTIL_PASSWORD.
inline std::string TakeSourcePassword(std::vector<std::string>& args) {
  return TakePassword(args, "--password-file", "JETUTIL_PASSWORD");
}

}  // namespace jet::jetutil
