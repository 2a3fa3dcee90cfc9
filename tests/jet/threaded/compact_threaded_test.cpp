// The compactor's planning and writing threads: the copy it writes is byte
// for byte the one made on the caller's thread alone.
#include <gtest/gtest.h>

#include <algorithm>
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

// Dropped before Finish (a failure elsewhere), the writer stops and nothing hangs.
TEST(CompactOutputBlocks, DroppedUnfinishedStopsItsThread) {
  ScratchDir dir;
  std::unique_ptr<File> file = File::CreateNew((dir.path() / "dropped").string());
  {
    CompactOutput output(*file, true);
    for (int p = 0; p < 700; ++p) output.Next()[0] = 1;
  }
  SUCCEED();
}

}  // namespace
}  // namespace jet
