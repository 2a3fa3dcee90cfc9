/*
 * Exercises the virtual serial and parallel ports through real paths in a scratch directory. One
 * thread plays both sides: SendThrough opens the port's path as a client, writes and closes, then
 * polls the port's read() for the bytes. Around that, the tests check what constructing a port
 * does to an entry already at its path and what destroying it leaves behind.
 */
#include "virtual_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace receipt {
namespace {

namespace fs = std::filesystem;

using test_support::ReadAll;

// Writes through `path` as the console does, then collects what arrives.
template <class Port>
std::string SendThrough(Port& port, const fs::path& path, const std::string& bytes) {
  // O_NOCTTY keeps a terminal device from becoming this process's controlling terminal.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);  // a parallel job closes after every write; the stream goes on
  std::string received;
  // An empty read only costs a round: 200 rounds of 5 ms give up after about a second, and the
  // short result then fails the caller's comparison.
  for (int i = 0; i < 200 && received.size() < bytes.size(); ++i) {
    received += port.read();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return received;
}

class VirtualPortsTest : public testing::Test {
 protected:
  // Must stay declared before dir_, whose initializer calls scratch_.path().
  test_support::ScratchDir scratch_{"virtual-ports-"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(VirtualPortsTest, PortsCarryBytesUnchangedAndAreRemovedAfterwards) {
  const fs::path link = dir_ / "com1";
  const fs::path pipe = dir_ / "lpt1";
  // The explicit length 10 keeps the bytes after the embedded zero, where a plain C string would
  // end.
  const std::string payload("\xB7\xB1\n\x1B\x70\x00\x3C\xFF\r\n", 10);
  {
    VirtualSerialPort serial(link.string());
    VirtualParallelPort parallel(pipe.string());
    EXPECT_EQ(fs::read_symlink(link), serial.devicePath());
    EXPECT_EQ(SendThrough(serial, link, payload), payload);  // raw: no CR added or dropped
    EXPECT_EQ(SendThrough(parallel, pipe, payload), payload);
    EXPECT_EQ(SendThrough(parallel, pipe, "second job\n"), "second job\n");
  }
  // symlink_status does not follow the link, so even a dangling one left behind would fail here.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
}

TEST_F(VirtualPortsTest, LeftoversOfAnEarlierRunAreReplaced) {
  const fs::path link = dir_ / "com1";
  const fs::path pipe = dir_ / "lpt1";
  // A link whose target is gone, as a run that ended without cleanup leaves.
  fs::create_symlink("/dev/pts/nonexistent", link);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  VirtualSerialPort serial(link.string());
  VirtualParallelPort parallel(pipe.string());
  EXPECT_EQ(SendThrough(serial, link, "x\n"), "x\n");
  EXPECT_EQ(SendThrough(parallel, pipe, "y\n"), "y\n");
}

TEST_F(VirtualPortsTest, AnOrdinaryFileInTheWayIsNeverReplaced) {
  const fs::path file = dir_ / "notes.txt";
  std::ofstream(file) << "keep me";
  EXPECT_THROW(VirtualSerialPort{file.string()}, std::runtime_error);
  EXPECT_THROW(VirtualParallelPort{file.string()}, std::runtime_error);
  // The throw alone would not show that the file survived, so its content is compared too.
  EXPECT_EQ(ReadAll(file), "keep me");
}

}  // namespace
}  // namespace receipt
