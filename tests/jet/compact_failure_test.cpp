// POSIX only: the cases use fork, setuid, flock and file size limits; the
// Windows leg covers the engine's Windows file layer with its own tests.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compact_support.h"
#include "jet/engine/connection_string.h"
#include "jet/engine/jet_engine.h"
#include "jet/base/jet_error.h"

namespace jet {
namespace {

using namespace jet::testing;

// A compaction that must fail: what it is given, and in which way it fails.
struct FailureCase {
  const char* name;
  ErrorKind kind;
  const char* messagePart;  // something the message must name
  // Prepares the scratch folder: may replace the source, create the
  // destination, lock the source, ... Returns the source path to use.
  std::function<fs::path(const ScratchDir&, fs::path& destination)> setup;
  // Run in a child process with these limits (disk full, another user).
  bool limitFileSize = false;
  bool asOtherUser = false;
  std::string password = "";
  // Run in a child process that a blocking open would leave hanging; it is
  // killed after a while, which fails the case.
  bool mayBlock = false;
};

// The writer's lock of the "held by a writer" case, released after the run.
int heldLock = -1;

fs::path CopyFixture(const ScratchDir& dir, const fs::path& from) {
  const fs::path to = dir / "source.mdb";
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
  return to;
}

// Runs the compaction, in a child process when the case asks for limits,
// and returns the error's kind and message ("" when it did not fail).
std::pair<ErrorKind, std::string> RunCompaction(const FailureCase& c, const fs::path& source,
                                                const fs::path& destination) {
  const std::string from = BuildConnectionString(source.string(), c.password);
  const std::string to = BuildConnectionString(destination.string(), c.password);
  if (!c.limitFileSize && !c.asOtherUser && !c.mayBlock) {
    try {
      JetEngine().CompactDatabase(from, to);
    } catch (const JetError& e) {
      return {e.kind(), e.what()};
    }
    return {ErrorKind::NotImplemented, ""};
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {ErrorKind::NotImplemented, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    int status = 100;
    std::string message;
    if (c.limitFileSize) {
      // Writes past the limit fail with EFBIG instead of killing the process.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (c.asOtherUser && ::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(101);
    if (c.mayBlock) ::alarm(20);
    try {
      JetEngine().CompactDatabase(from, to);
    } catch (const JetError& e) {
      status = static_cast<int>(e.kind());
      message = e.what();
    }
    if (::write(pipeFds[1], message.data(), message.size()) < 0) status = 102;
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 100) return {ErrorKind::NotImplemented, message};
  return {static_cast<ErrorKind>(WEXITSTATUS(status)), message};
}

class CompactFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure gives its own error, leaves the source byte for byte as it was
// and leaves no destination (or the one that was there, untouched).
TEST_P(CompactFailure, GivesItsErrorKeepsSourceLeavesNoDestination) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::path destination = dir / "compacted.mdb";
  const fs::path source = c.setup(dir, destination);
  // Only regular files are read: a FIFO would block the test itself.
  const bool sourceExists = fs::exists(source);
  const bool sourceRegular = fs::is_regular_file(source);
  const std::string sourceBefore = sourceRegular ? ReadAll(source) : "";
  const bool destinationExisted = fs::exists(destination);
  const bool destinationRegular = fs::is_regular_file(destination);
  const std::string destinationBefore = destinationRegular ? ReadAll(destination) : "";

  const auto [kind, message] = RunCompaction(c, source, destination);

  EXPECT_EQ(static_cast<int>(kind), static_cast<int>(c.kind)) << message;
  EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
  EXPECT_EQ(fs::exists(source), sourceExists);
  if (heldLock >= 0) {
    ::close(heldLock);
    heldLock = -1;
  }
  if (sourceRegular) {
    EXPECT_TRUE(ReadAll(source) == sourceBefore) << "the source was changed";
  }
  EXPECT_EQ(fs::exists(destination), destinationExisted);
  EXPECT_EQ(fs::is_regular_file(destination), destinationRegular);
  if (destinationRegular) {
    EXPECT_TRUE(ReadAll(destination) == destinationBefore);
  }
  std::size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) left += e.is_regular_file();
  EXPECT_EQ(left, std::size_t{sourceRegular} + std::size_t{destinationRegular}) << "a stray file was left";
}

const fs::path kPlain = Jet4Fixtures() / "delTestV2000.mdb";
const fs::path kLarger = Jet4Fixtures() / "mdbreader-password-V2000_no-password.mdb";

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactFailure,
    ::testing::Values(
        FailureCase{"missing_source", ErrorKind::NotFound, "missing.mdb",
                    [](const ScratchDir& d, fs::path&) { return d / "missing.mdb"; }},
        FailureCase{"wrong_password", ErrorKind::WrongPassword, "password",
                    [](const ScratchDir& d, fs::path&) {
                      return CopyFixture(d, Jet4Fixtures() / "mdbreader-password-V2000_with-password.mdb");
                    },
                    false, false, "Password"},
        FailureCase{"missing_password", ErrorKind::WrongPassword, "password",
                    [](const ScratchDir& d, fs::path&) {
                      return CopyFixture(d, Jet4Fixtures() / "mdbreader-password-V2000_with-password.mdb");
                    }},
        FailureCase{"jet3_source", ErrorKind::NotJet4, "Jet 3",
                    [](const ScratchDir& d, fs::path&) {
                      return CopyFixture(d, fs::path(FIXTURES_DIR) / "jet3" / "mdbreader-V1997-test.mdb");
                    }},
        FailureCase{"damage_beyond_salvage", ErrorKind::Corrupt, "page 2",
                    [](const ScratchDir& d, fs::path&) {
                      // Page 2, MSysObjects' definition, is zeroed: without the
                      // catalog no table can be found, so nothing can be salvaged.
                      fs::path p = CopyFixture(d, kPlain);
                      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                      f.seekp(2 * 4096);
                      const std::string zeros(4096, '\0');
                      f.write(zeros.data(), 4096);
                      return p;
                    }},
        FailureCase{"existing_destination", ErrorKind::DestinationExists, "compacted.mdb",
                    [](const ScratchDir& d, fs::path& dst) {
                      std::ofstream(dst) << "someone else's file";
                      return CopyFixture(d, kPlain);
                    }},
        // Refused at once, without waiting for a writer to open the FIFO.
        FailureCase{"fifo_source", ErrorKind::Io, "not a regular file",
                    [](const ScratchDir& d, fs::path&) {
                      const fs::path p = d / "source.mdb";
                      ::mkfifo(p.c_str(), 0600);
                      return p;
                    },
                    false, false, "", true},
        FailureCase{"fifo_destination", ErrorKind::DestinationExists, "compacted.mdb",
                    [](const ScratchDir& d, fs::path& dst) {
                      ::mkfifo(dst.c_str(), 0600);
                      return CopyFixture(d, kPlain);
                    },
                    false, false, "", true},
        FailureCase{"source_held_by_a_writer", ErrorKind::InUse, "source.mdb",
                    [](const ScratchDir& d, fs::path&) {
                      fs::path p = CopyFixture(d, kPlain);
                      heldLock = ::open(p.c_str(), O_RDWR);
                      ::flock(heldLock, LOCK_EX | LOCK_NB);
                      return p;
                    }},
        FailureCase{"destination_folder_not_writable", ErrorKind::Io, "compacted.mdb",
                    [](const ScratchDir& d, fs::path& dst) {
                      fs::create_directory(d / "readonly");
                      fs::permissions(d / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                                          fs::perms::others_read | fs::perms::others_exec);
                      dst = d / "readonly" / "compacted.mdb";
                      return CopyFixture(d, kPlain);
                    },
                    false, true},
        FailureCase{"disk_full", ErrorKind::NoSpace, "compacted.mdb",
                    [](const ScratchDir& d, fs::path&) { return CopyFixture(d, kLarger); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy is never readable by more users than the source: with no umask
// to narrow it, it has exactly the source's permission bits, and nothing but
// the destination is left in the folder.
TEST(CompactOutput, HasTheSourcesPermissionBits) {
  const mode_t umaskBefore = ::umask(0);
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read,
                               fs::perms::owner_read}) {
    ScratchDir dir;
    const fs::path source = CopyFixture(dir, kPlain);
    fs::permissions(source, mode);
    const fs::path destination = dir / "compacted.mdb";
    JetEngine().CompactDatabase(BuildConnectionString(source.string(), ""),
                                BuildConnectionString(destination.string(), ""));
    EXPECT_EQ(fs::status(destination).permissions(), mode) << static_cast<int>(mode);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "a passing file was left";
  }
  ::umask(umaskBefore);
}

// A run killed in the middle of writing (here by the file size limit's
// signal) leaves its passing file, never a partial file under the
// destination's name.
TEST(CompactOutput, AKilledRunLeavesNothingUnderTheDestinationName) {
  ScratchDir dir;
  const fs::path source = CopyFixture(dir, kLarger);
  const fs::path destination = dir / "compacted.mdb";
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      JetEngine().CompactDatabase(BuildConnectionString(source.string(), ""),
                                  BuildConnectionString(destination.string(), ""));
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed while writing";
  EXPECT_FALSE(fs::exists(destination));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 2u);
  const std::string passing = left[0] == "source.mdb" ? left[1] : left[0];
  EXPECT_EQ(passing.rfind("compacted.mdb.", 0), 0u) << passing;
  EXPECT_EQ(passing.substr(passing.size() - 8), ".partial") << passing;
}

}  // namespace
}  // namespace jet
#endif  // _WIN32
