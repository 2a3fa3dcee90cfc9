// The compactor's planning and writing threads: the copy it writes is byte
// for byte the one made on the caller's thread alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "jet/compact/compact_output.h"
#include "jet/compact/compactor.h"
#include "jet/os/file.h"

namespace jet {
namespace {

using namespace jet::testing;

class CompactThreaded : public ::testing::TestWithParam<std::string> {};

TEST_P(CompactThreaded, WritesTheSameBytesAsOneThread) {
  ScratchDir dir;
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  std::vector<std::string> copies;
  for (bool overlap : {false, true}) {
    const fs::path out = dir.path() / (overlap ? "overlapped.mdb" : "single.mdb");
    CompactOptions options{source.string(), password, out.string(), password};
    options.threaded = overlap;
    Compact(options);
    copies.push_back(ReadAll(out));
  }
  ASSERT_FALSE(copies[0].empty());
  EXPECT_TRUE(copies[0] == copies[1]) << "the copies differ";
}

// A damaged source: what was made from it while it was checked is thrown
// away, and the salvaged copy is the one made on one thread, with no other
// file left beside it.
TEST(CompactThreadedRepair, ADamagedSourceGivesTheOneThreadCopyAndNothingElse) {
  ScratchDir dir;
  const fs::path source = dir.path() / "source.mdb";
  fs::copy_file(Jet4Fixtures() / "compIndexTestV2000.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  {
    // The second half of a page of Table1's rows, torn.
    std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(18 * kPageSize + 2048);
    const std::string zeros(2048, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  std::vector<std::string> copies;
  std::vector<std::vector<std::string>> findings;
  for (bool threaded : {false, true}) {
    const fs::path out = dir.path() / (threaded ? "threaded.mdb" : "single.mdb");
    CompactOptions options{source.string(), "", out.string(), ""};
    options.threaded = threaded;
    const CompactStats stats = Compact(options);
    EXPECT_TRUE(stats.repair.lossy());
    findings.push_back(stats.repair.findings);
    copies.push_back(ReadAll(out));
  }
  EXPECT_EQ(findings[0], findings[1]);
  ASSERT_FALSE(copies[0].empty());
  EXPECT_TRUE(copies[0] == copies[1]) << "the copies differ";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"single.mdb", "source.mdb", "threaded.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactThreaded, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });

// Far more pages than one block holds, and a last block part full: every
// page lands at its own offset, in both ways of writing.
TEST(CompactOutputBlocks, EveryPageLandsAtItsOffset) {
  ScratchDir dir;
  constexpr std::uint32_t kPages = 1000;
  std::vector<std::string> written;
  for (bool overlap : {false, true}) {
    const std::string path = (dir.path() / (overlap ? "overlapped" : "single")).string();
    {
      std::unique_ptr<File> file = File::CreateNew(path);
      CompactOutput output(*file, overlap);
      for (std::uint32_t p = 0; p < kPages; ++p) {
        auto bytes = output.Next();
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(p * 7 + i);
      }
      output.Finish();
    }
    written.push_back(ReadAll(path));
  }
  ASSERT_EQ(written[0].size(), std::size_t{kPages} * kPageSize);
  EXPECT_TRUE(written[0] == written[1]);
  for (std::uint32_t p : {0u, 255u, 256u, 999u}) {
    EXPECT_EQ(static_cast<std::uint8_t>(written[1][std::size_t{p} * kPageSize + 3]),
              static_cast<std::uint8_t>(p * 7 + 3))
        << "page " << p;
  }
}

// The threads this process runs now.
std::size_t ThreadCount() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Dropped before Finish (a failure elsewhere), the output ends its writing
// thread instead of leaving it waiting for blocks, and the copy holds no
// page of the block that was never handed over: a half-made copy must not
// look longer than what was made of it.
TEST(CompactOutputBlocks, DroppedUnfinishedStopsItsThread) {
  ScratchDir dir;
  const fs::path path = dir.path() / "dropped";
  // 700 pages: two whole blocks of 256 handed to the writer, the third
  // still being filled when the output goes.
  constexpr std::uint32_t kPages = 700;
  constexpr std::size_t kBlockBytes = std::size_t{256} * kPageSize;
  std::size_t threadsBefore = 0;
  std::size_t threadsWhileWriting = 0;
  std::size_t threadsAfter = 0;
  std::promise<void> dropped;
  std::future<void> done = dropped.get_future();
  std::thread dropper([&] {
    threadsBefore = ThreadCount();
    {
      std::unique_ptr<File> file = File::CreateNew(path.string());
      CompactOutput output(*file, true);
      threadsWhileWriting = ThreadCount();
      for (std::uint32_t p = 0; p < kPages; ++p) {
        auto bytes = output.Next();
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        std::memcpy(bytes.data(), &p, sizeof p);
      }
    }
    threadsAfter = ThreadCount();
    dropped.set_value();
  });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Left behind so that a hung writer fails this test instead of the run.
    dropper.detach();
    FAIL() << "dropping the output did not return";
  }
  dropper.join();
  EXPECT_EQ(threadsWhileWriting, threadsBefore + 1) << "the output ran no writing thread";
  EXPECT_EQ(threadsAfter, threadsBefore) << "the writing thread outlived its output";

  // Whole blocks only, each page the one made for its offset.
  const std::string written = ReadAll(path);
  EXPECT_EQ(written.size() % kBlockBytes, 0u) << written.size();
  EXPECT_LE(written.size(), 2 * kBlockBytes);
  for (std::size_t at = 0; at + kPageSize <= written.size(); at += kPageSize) {
    std::uint32_t page = 0;
    std::memcpy(&page, written.data() + at, sizeof page);
    ASSERT_EQ(page, at / kPageSize) << "at offset " << at;
  }
}

}  // namespace
}  // namespace jet
