// The parallel writer on Windows: the port device by its name "LPT1" (in the
// Wine prefix a host file the CI script names in WINDOWS_LPT1_CAPTURE) and a
// file path, opened create-always and shared for reading only.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "printdesk/core/parallel_port_writer.h"
#include "printdesk/core/printer_commands.h"
#include "windows_support.h"

namespace windows_test {
namespace {

using printdesk::ParallelPortError;
using printdesk::ParallelPortWriter;

// A job's payloads, the drawer's zero byte among them.
const std::string kJob = printdesk::RunHeader(printdesk::PortKind::Parallel) +
                         printdesk::TextLine("欢迎使用打印机测试程序!") + printdesk::DrawerPulse();

void WriteJob(const std::string& name) {
  ParallelPortWriter writer;
  writer.open(name);
  writer.write(printdesk::RunHeader(printdesk::PortKind::Parallel));
  writer.write(printdesk::TextLine("欢迎使用打印机测试程序!"));
  writer.write(printdesk::DrawerPulse());
  writer.close();
}

TEST(ParallelPortDevice, Lpt1ReceivesEveryByteOfTheJob) {
  const char* capture = std::getenv("WINDOWS_LPT1_CAPTURE");
  if (!capture || !*capture) GTEST_SKIP() << "WINDOWS_LPT1_CAPTURE names no file behind LPT1";
  const fs::path captured = HostPath(capture);
  WriteAll(captured, "");

  WriteJob("LPT1");
  const std::string bytes = ReadAll(captured);
  ASSERT_EQ(bytes.size(), kJob.size());
  EXPECT_EQ(bytes, kJob);
  EXPECT_EQ(bytes[bytes.size() - 3], '\0');  // ESC p 0: the pin number
}

class ParallelPortFile : public ScratchDir {};

TEST_F(ParallelPortFile, EmptiesAnExistingFileAndWritesTheJob) {
  const fs::path file = root_ / "receipt.prn";
  WriteAll(file, std::string(4096, 'x'));

  WriteJob(Utf8(file));
  EXPECT_EQ(ReadAll(file), kJob);
}

TEST_F(ParallelPortFile, ChineseFileNameReachesTheFileSystem) {
  WriteJob(Utf8(root_ / u8"打印测试.prn"));
  EXPECT_EQ(ReadAll(root_ / L"\u6253\u5370\u6D4B\u8BD5.prn"), kJob);
}

TEST_F(ParallelPortFile, OthersMayReadWhileTheJobHoldsItButNotWrite) {
  const fs::path file = root_ / "receipt.prn";
  ParallelPortWriter writer;
  writer.open(Utf8(file));
  writer.write(printdesk::DrawerPulse());

  // A viewer opens for reading and lets others write; the bytes are there
  // already, since each payload is flushed.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  char bytes[16] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), printdesk::DrawerPulse());
  CloseHandle(reader);

  HANDLE writer2 = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer2, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer2 != INVALID_HANDLE_VALUE) CloseHandle(writer2);

  // Once the job closes, nothing of ours keeps the file.
  writer.close();
  HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
}

TEST_F(ParallelPortFile, FailuresRaiseAndLeaveNothingOpen) {
  ParallelPortWriter writer;
  EXPECT_THROW(writer.open(""), ParallelPortError);
  EXPECT_THROW(writer.open(Utf8(root_ / "no such folder" / "receipt.prn")), ParallelPortError);
  EXPECT_FALSE(writer.isOpen());
  EXPECT_THROW(writer.write(printdesk::DrawerPulse()), ParallelPortError);

  // Ports the console does not drive fail, whatever the letter case, and
  // never become files ("LPT10" is no reserved name to Windows).
  for (const char* port : {"LPT3", "lpt9", "LPT10"}) {
    EXPECT_THROW(writer.open(port), ParallelPortError) << port;
    EXPECT_FALSE(fs::exists(fs::current_path() / port)) << port;
  }

  // A file some other program holds without sharing cannot take the job.
  const fs::path held = root_ / "held.prn";
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_THROW(writer.open(Utf8(held)), ParallelPortError);
  EXPECT_FALSE(writer.isOpen());
  CloseHandle(holder);
}

}  // namespace
}  // namespace windows_test
