// Helpers for the tests of the Windows code paths: paths handed over from the
// build (POSIX paths when the tests run under Wine), a scratch folder per
// test, whole-file reads and writes, and child processes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/utf.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_test.h"

namespace windows_test {

namespace fs = std::filesystem;

using common::Utf8ToWide;

inline std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The build and the CI script hand us POSIX paths. Under Wine those name
// files on the host through a DOS drive that Wine itself can tell us; any
// other path is used as it is.
inline fs::path HostPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return fs::path(Utf8ToWide(path));
  using DosName = WCHAR*(CDECL*)(const char*);
  const auto toDos = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos) return fs::path(Utf8ToWide(path));
  WCHAR* dos = toDos(path.c_str());
  if (!dos) return fs::path(Utf8ToWide(path));
  fs::path result(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

using test_support::ReadAll;
using test_support::WriteAll;

// Whether a file holds exactly `bytes`; on failure says where it differs
// rather than printing a whole database.
inline testing::AssertionResult HasBytes(const fs::path& path, const std::string& bytes) {
  const std::string actual = ReadAll(path);
  if (actual == bytes) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < bytes.size() && actual[at] == bytes[at]) ++at;
  return testing::AssertionFailure() << Utf8(path) << " has " << actual.size() << " bytes, expected "
                                     << bytes.size() << ", first difference at offset " << at;
}

inline fs::path Fixture(const std::string& relative) { return HostPath(FIXTURES_DIR) / relative; }

// Names in `dir` starting with "~CP" (compacted copies).
inline std::vector<std::string> CopyNamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = Utf8(entry.path().filename());
    if (name.rfind("~CP", 0) == 0) names.push_back(name);
  }
  return names;
}

// An empty folder of the test's own in the user's temporary folder, removed
// afterwards.
class ScratchDir : public test_support::ScratchTest {
 protected:
  ScratchDir() : ScratchTest(fs::temp_directory_path() / "windows_tests") {}
  void SetUp() override {
    ScratchTest::SetUp();
    root_ = scratch_->path();
  }

  // A writable copy of a fixture (the originals are read-only, and a copy
  // made by CopyFile would keep that attribute).
  fs::path PlaceFixture(const std::string& fixture, const fs::path& relative) {
    const fs::path target = root_ / relative;
    fs::create_directories(target.parent_path());
    const std::string bytes = ReadAll(Fixture(fixture));
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << fixture;
    WriteAll(target, bytes);
    return target;
  }

  fs::path root_;
};

inline std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  for (wchar_t c : arg) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

struct ProcessResult {
  DWORD exitCode = 0;
  std::string output;  // standard output and standard error together
};

// Runs a program to its end (at most a minute) with CreateProcess.
inline ProcessResult RunProgram(const fs::path& exe, const std::vector<std::wstring>& args,
                                const fs::path& outputFile) {
  std::wstring commandLine = Quoted(exe.wstring());
  for (const std::wstring& arg : args) commandLine += L" " + Quoted(arg);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Utf8(outputFile));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) throw std::runtime_error("cannot start " + Utf8(exe));
  ProcessResult result;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 999);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.output = ReadAll(outputFile);
  return result;
}

// Another process holding a file open with no sharing at all, as the
// business application and Jet hold theirs, until this object goes.
class HeldByOtherProcess {
 public:
  explicit HeldByOtherProcess(const fs::path& file) {
    const std::wstring eventName = L"Local\\windows_tests_held_" + std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (!ready) throw std::runtime_error("cannot create the ready event");
    const fs::path exe = HostPath(HOLD_FILE_EXE);
    std::wstring commandLine = Quoted(exe.wstring()) + L" " + Quoted(file.wstring()) + L" " + Quoted(eventName);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      CloseHandle(ready);
      throw std::runtime_error("cannot start " + Utf8(exe));
    }
    // The helper exits at once if it cannot open the file.
    HANDLE either[] = {ready, process_.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, either, FALSE, 30000);
    CloseHandle(ready);
    if (woke != WAIT_OBJECT_0) {
      Stop();
      throw std::runtime_error("the helper did not get hold of " + Utf8(file));
    }
  }
  ~HeldByOtherProcess() { Stop(); }
  HeldByOtherProcess(const HeldByOtherProcess&) = delete;
  HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

 private:
  void Stop() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
  }

  PROCESS_INFORMATION process_{};
};

}  // namespace windows_test
