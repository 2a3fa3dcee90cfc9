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
#include <sys/stat.h>
#include <unistd.h>

namespace printdesk {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  const char* name_;
  std::optional<std::string> old_;
};

class ParallelPortWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/parallel-port-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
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

TEST_F(ParallelPortWriterTest, MissingPortDeviceIsNeverCreated) {
  const fs::path device = dir_ / "lp0";
  ScopedEnv env("PRINTDESK_LPT1", device.string());
  for (const char* name : {"LPT1", "lpt1"}) {
    ParallelPortWriter writer;
    EXPECT_THROW(writer.open(name), ParallelPortError) << name;
  }
  EXPECT_FALSE(fs::exists(device));
  EXPECT_FALSE(fs::exists(fs::current_path() / "LPT1"));
}

TEST_F(ParallelPortWriterTest, PortNameReachesTheDeviceNamedByTheEnvironment) {
  const fs::path device = dir_ / "lp1";
  std::ofstream(device) << "kept";  // a device is not emptied by opening it
  ScopedEnv env("PRINTDESK_LPT2", device.string());
  ParallelPortWriter writer;
  writer.open("LPT2");
  writer.write("\n");
  writer.close();
  EXPECT_EQ(ReadAll(device), "\nept");
}

TEST_F(ParallelPortWriterTest, PipeWithoutReaderFailsInsteadOfHanging) {
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv env("PRINTDESK_LPT1", fifo.string());
  ParallelPortWriter writer;
  EXPECT_THROW(writer.open("LPT1"), ParallelPortError);
}

TEST_F(ParallelPortWriterTest, PayloadLargerThanThePipeArrivesWhole) {
  // A slow reader forces partial writes; every byte must still arrive in order.
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);

  Payload payload;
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
  drain.join();
  ::close(reader);
  EXPECT_TRUE(received == payload);
}

}  // namespace
}  // namespace printdesk
