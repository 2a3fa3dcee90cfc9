/*
 * Drives ParallelPortWriter through open, write and close against plain files, /dev/null and FIFOs
 * that take the place of printer devices. Port names such as LPT1 reach a test device through the
 * PRINTDESK_LPT1 and PRINTDESK_LPT2 variables, which ScopedEnv sets and puts back; other names are
 * used as paths. A FIFO needs its read end open before the writer opens it, so the tests open a
 * nonblocking reader first and then read what arrived. Cases that change signal handling or the
 * user run in a child process through EXPECT_EXIT.
 */
#include "printdesk/core/parallel_port_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "printdesk/core/broken_pipe.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace printdesk {
namespace {

namespace fs = std::filesystem;

using test_support::ReadAll;

// Sets an environment variable for one scope. The destructor puts the earlier value back, or
// removes the variable if there was none, so an empty earlier value and an absent one stay
// distinct.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Kept as a pointer, not a copy, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

class ParallelPortWriterTest : public testing::Test {
 protected:
  // Must stay above dir_, which is initialised from it: members are built in the order of their
  // declaration.
  test_support::ScratchDir scratch_{"parallel-port-"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(ParallelPortWriterTest, FilePathIsCreatedAndReceivesEachPayloadUnchanged) {
  const fs::path file = dir_ / "receipt.bin";
  ParallelPortWriter writer;
  writer.open(file.string());
  EXPECT_TRUE(writer.isOpen());
  writer.write(DrawerPulse());
  writer.write(TextLine("繁"));
  writer.close();
  EXPECT_FALSE(writer.isOpen());
  // The length is given because the third byte is zero and would end a C string. Five pulse bytes,
  // two for the GBK character and one line feed make 8.
  EXPECT_EQ(ReadAll(file), std::string("\x1B\x70\x00\x3C\xFF\xB7\xB1\n", 8));
}

TEST_F(ParallelPortWriterTest, ExistingFileIsEmptiedFirst) {
  const fs::path file = dir_ / "receipt.bin";
  std::ofstream(file) << "an older, longer receipt\n";
  ParallelPortWriter writer;
  writer.open(file.string());
  writer.write("ok\n");
  writer.close();
  EXPECT_EQ(ReadAll(file), "ok\n");
}

TEST_F(ParallelPortWriterTest, NamesThatCannotBeOpenedRaise) {
  const fs::path missingDir = dir_ / "no-such-dir" / "receipt.bin";
  // An empty name, a file in a folder that does not exist, and a path that is itself a folder.
  for (const std::string& name : {std::string(), missingDir.string(), dir_.string()}) {
    ParallelPortWriter writer;
    EXPECT_THROW(writer.open(name), ParallelPortError) << "'" << name << "'";
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_FALSE(fs::exists(missingDir.parent_path()));
}

TEST_F(ParallelPortWriterTest, WriteWithoutOpenRaises) {
  ParallelPortWriter writer;
  EXPECT_THROW(writer.write("x"), ParallelPortError);
}

TEST_F(ParallelPortWriterTest, PortNamesInAnyCaseAreDevicesAndOtherPortNumbersFailCreatingNothing) {
  // Run in a scratch folder: a port name must never become a file there.
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, hence the return to the previous one at
  // the end.
  fs::current_path(dir_);
  const fs::path lp0 = dir_ / "lp0";
  const fs::path lp1 = dir_ / "lp1";
  ASSERT_EQ(mkfifo(lp0.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(lp1.c_str(), 0600), 0);
  ScopedEnv lpt1("PRINTDESK_LPT1", lp0.string());
  ScopedEnv lpt2("PRINTDESK_LPT2", lp1.string());
  struct Case {
    const char* name;
    const fs::path* fifo;  // the port's device, or null when the name must fail
  };
  // LPT followed by digits alone counts as a port name, whatever the number. LPT01 is therefore
  // neither LPT1 nor a file, and has to fail.
  for (const Case& c : {Case{"LPT1", &lp0}, Case{"lpt1", &lp0}, Case{"Lpt2", &lp1},
                        Case{"LPT3", nullptr}, Case{"lpt9", nullptr}, Case{"LPT0", nullptr},
                        Case{"LPT01", nullptr}, Case{"Lpt12", nullptr}}) {
    SCOPED_TRACE(c.name);
    // A nonblocking open for reading returns at once even without a writer. Holding this end open
    // also keeps the bytes in the FIFO after the writer has closed, so they can be read below.
    int reader = c.fifo ? ::open(c.fifo->c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ParallelPortWriter writer;
    if (c.fifo) {
      writer.open(c.name);
      writer.write("x\n");
      writer.close();
      char got[4] = {};
      EXPECT_EQ(::read(reader, got, sizeof got), 2);
      ::close(reader);
    } else {
      try {
        writer.open(c.name);
        ADD_FAILURE() << "opened a port the machine does not have";
      } catch (const ParallelPortError& error) {
        // The message must carry the name as it was typed, case included.
        EXPECT_NE(std::string(error.what()).find(c.name), std::string::npos) << error.what();
      }
    }
  }
  // Names that only look like ports are file paths.
  for (const char* name : {"LPT", "LPTx", "LPT1.txt", "myLPT1"}) {
    ParallelPortWriter writer;
    writer.open(name);
    writer.close();
    EXPECT_TRUE(fs::is_regular_file(dir_ / name)) << name;
  }
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) entries += entry.exists();
  EXPECT_EQ(entries, 6u) << "the two FIFOs and the four file paths, nothing else";
  fs::current_path(previous);
}

TEST_F(ParallelPortWriterTest, OverrideOpensDevicesAsTheyAreAndOutputFilesLikeTypedPaths) {
  const fs::path existing = dir_ / "earlier.out";
  std::ofstream(existing) << "an older, longer receipt\n";
  const fs::path missing = dir_ / "new.out";
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path missingNode = "/dev/printdesk-no-such-lp";
  ASSERT_FALSE(fs::exists(missingNode));

  struct Case {
    fs::path path;
    bool opens;
  };
  for (const Case& c : {Case{existing, true}, Case{missing, true}, Case{fifo, true},
                        Case{"/dev/null", true}, Case{missingNode, false}}) {
    SCOPED_TRACE(c.path.string());
    // Built anew in each pass, so the variable is put back before the next case, also when the
    // pass ends at the continue below.
    ScopedEnv env("PRINTDESK_LPT1", c.path.string());
    const int reader = c.path == fifo ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ParallelPortWriter writer;
    if (!c.opens) {
      EXPECT_THROW(writer.open("LPT1"), ParallelPortError);
      continue;
    }
    writer.open("LPT1");
    writer.write("ok\n");
    writer.close();
    if (reader >= 0) {
      char got[8] = {};
      EXPECT_EQ(::read(reader, got, sizeof got), 3);
      ::close(reader);
    }
  }
  EXPECT_EQ(ReadAll(existing), "ok\n") << "an output file is emptied first";
  EXPECT_EQ(ReadAll(missing), "ok\n") << "and created when missing";
  EXPECT_TRUE(fs::is_fifo(fifo)) << "a FIFO is opened, never replaced";
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists(missingNode)) << "nothing is created in /dev";
}

TEST_F(ParallelPortWriterTest, PipeWithoutReaderFailsInsteadOfHanging) {
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv env("PRINTDESK_LPT1", fifo.string());
  ParallelPortWriter writer;
  // A plain blocking open of a FIFO for writing would wait here until a reader came.
  EXPECT_THROW(writer.open("LPT1"), ParallelPortError);
}

TEST_F(ParallelPortWriterTest, ReaderThatGoesAwayFailsTheWriteAndTheProgramLivesOn) {
  // Without the start-up's ignored SIGPIPE this child would be killed by the
  // write below; with it the write fails with EPIPE like any other.
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv env("PRINTDESK_LPT1", fifo.string());
  // The child keeps the changed signal handling away from the other tests. It exits with 0 only if
  // the second write raised ParallelPortError, and the error text it prints to stderr is matched
  // against the pattern.
  EXPECT_EXIT(
      {
        IgnoreBrokenPipeSignal();
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ParallelPortWriter writer;
        writer.open("LPT1");
        writer.write("first line\n");
        ::close(reader);
        try {
          writer.write("second line\n");
        } catch (const ParallelPortError& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "printer: Broken pipe");
}

TEST_F(ParallelPortWriterTest, RefusedPermissionSaysWhichGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to the lp group";
  const group* lp = getgrnam("lp");
  if (!lp) GTEST_SKIP() << "no lp group";
  // A printer port as Linux ships it: root:lp, writable by the group only.
  const fs::path port = dir_ / "lp0";
  std::ofstream(port) << "";
  ASSERT_EQ(chown(port.c_str(), 0, lp->gr_gid), 0);
  ASSERT_EQ(chmod(port.c_str(), 0660), 0);
  // Other users need to pass through the folder; otherwise the folder, not the mode of the port
  // file, would cause the refusal.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ScopedEnv env("PRINTDESK_LPT1", port.string());
  // The child gives up its groups first, then the group id, then the user id: once it is no longer
  // root, the other two calls would be refused. Exit code 2 means that this switch failed, 1 that
  // the port opened after all, and 0 that it was refused as expected.
  EXPECT_EXIT(
      {
        // An ordinary user outside the lp group.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
        ParallelPortWriter writer;
        try {
          writer.open("LPT1");
        } catch (const ParallelPortError& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0),
      port.string() + ": Permission denied \u2014 the user is not in the lp group");
}

TEST_F(ParallelPortWriterTest, PayloadLargerThanThePipeArrivesWhole) {
  // A slow reader forces partial writes; every byte must still arrive in order.
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Back to blocking reads: on a nonblocking descriptor an empty pipe gives -1, which the drain
  // loop would take for the end.
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);

  Payload payload;
  // 300000 bytes exceed the 65536 a Linux pipe holds by default. The period of 251 does not divide
  // block sizes: losing 4096 bytes would shift the pattern by 80, so a missing or repeated block
  // shows up.
  for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<char>(i % 251));
  ScopedEnv env("PRINTDESK_LPT1", fifo.string());
  ParallelPortWriter writer;
  writer.open("LPT1");  // before the reader starts, which would otherwise see end of file
  std::string received;
  std::thread drain([&] {
    char buffer[4096];
    while (received.size() < payload.size()) {
      ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      usleep(100);
    }
  });
  writer.write(payload);
  writer.close();
  // Joined before received is compared and the descriptor closed, since the thread uses both.
  drain.join();
  ::close(reader);
  EXPECT_TRUE(received == payload);
}

}  // namespace
}  // namespace printdesk
