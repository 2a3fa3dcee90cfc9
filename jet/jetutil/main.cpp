// jetutil: inspects, dumps, checks and compacts Jet 4 databases.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "jet/base/jet_error.h"
#include "jet/jetutil/commands.h"
#include "jet/os/arguments.h"

namespace jet::jetutil {

// Removes the option and its file name from args, so that the caller can then count the remaining
// arguments. The whole list is scanned even after a match: a repeated option overrides the earlier
// one, and a password argument further on is still refused.
std::string TakePassword(std::vector<std::string>& args, std::string_view fileOption, const char* envVar) {
  std::string password;
  bool fromFile = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    if (a == fileOption) {
      if (i + 1 >= args.size()) throw UsageError(std::string(fileOption) + " needs a file name");
      std::string path = args[i + 1];
      std::string text;
      if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
      } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw UsageError("cannot read password file " + path);
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
      // The first line is the password; a trailing newline is not part of it.
      password = text.substr(0, text.find('\n'));
      if (!password.empty() && password.back() == '\r') password.pop_back();
      fromFile = true;
      // Erasing moves the following argument into position i, so the loop continues without
      // advancing. The reference a is no longer valid from here on.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      continue;
    }
    if (a.starts_with(std::string(fileOption) + "=")) {
      throw UsageError("write " + std::string(fileOption) + " FILE with a space");
    }
    // Only exact names and the "=" forms match, so "--new-password-file" passes while compact
    // takes the source password, and is still there for its second call.
    if (a == "--password" || a.starts_with("--password=") || a == "--new-password" ||
        a.starts_with("--new-password=") || a == "-p") {
      throw UsageError("passwords are not taken on the command line; use " + std::string(envVar) + " or " +
                       std::string(fileOption));
    }
    ++i;
  }
  // Tests fromFile rather than an empty password: a file whose first line is empty still wins over
  // the environment variable.
  if (!fromFile) {
    if (const char* env = std::getenv(envVar)) password = env;
  }
  return password;
}

}  // namespace jet::jetutil

namespace {

// Printed on request, when no arguments are given, and after the message for an unknown command.
constexpr const char* kUsage =
    "usage: jetutil info DB | dump DB [TABLE...] | check [--strict] DB | compact [--no-repair] SRC DST\n"
    "       | weights DB\n"
    "  the password comes from JETUTIL_PASSWORD or --password-file FILE (- for standard input)\n"
    "\n"
    "  info DB               format, pages, free and unreached pages, encoding, password,\n"
    "                        tables, rows\n"
    "  dump DB [TABLE...]    the rows of the named tables (default: every user table),\n"
    "                        one tab-separated line each, UTF-8\n"
    "  check [--strict] DB   every structural finding, one a line; exit 1 if there is any;\n"
    "                        the count of pages no structure reaches on standard error\n"
    "                        (--strict: each run of them is a finding)\n"
    "  compact [--no-repair] SRC DST\n"
    "                        write a compacted copy of SRC to DST, which must not exist;\n"
    "                        its password: JETUTIL_NEW_PASSWORD or --new-password-file FILE,\n"
    "                        otherwise the source's; a damaged SRC is salvaged, each change\n"
    "                        a line on standard error (--no-repair: refused)\n"
    "  weights DB            the weights that the file's index keys give Chinese ideographs\n"
    "                        (sort order 2052): code point, character, weight, table, index\n"
    "  --help, --version     this text; the version\n"
    "\n"
    "Exit status: 0 done, 1 the database cannot be read or the operation failed,\n"
    "2 a command line that does not fit, 3 compact salvaged a damaged source and lost\n"
    "rows or values.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace jet::jetutil;
  std::vector<std::string> args = jet::ProgramArguments(argc, argv);
  // Help that was asked for goes to standard output with status 0; a missing subcommand is an
  // error, so the same text goes to standard error with status 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::printf("jetutil %s\n", JETUTIL_VERSION);
    return 0;
  }
  // Copied before the erase, which drops the subcommand's name so that each Run function sees only
  // its own arguments.
  std::string command = args[0];
  args.erase(args.begin());
  // The handlers run from specific to general. UsageError derives from std::runtime_error, so
  // behind the std::exception handler it would end with status 1 instead of 2.
  try {
    if (command == "info") return RunInfo(std::move(args));
    if (command == "dump") return RunDump(std::move(args));
    if (command == "check") return RunCheck(std::move(args));
    if (command == "compact") return RunCompact(std::move(args));
    if (command == "weights") return RunWeights(std::move(args));
    std::fprintf(stderr, "jetutil: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 2;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "jetutil %s: %s\n", command.c_str(), e.what());
    return 2;
  } catch (const jet::JetError& e) {
    std::fprintf(stderr, "jetutil %s: %s\n", command.c_str(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jetutil %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
