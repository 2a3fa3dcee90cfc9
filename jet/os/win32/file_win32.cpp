/*
 * Implements File on Win32 handles: the static functions open or create a file and pass the handle
 * to a Win32File, which closes it when destroyed. There is no separate lock call; the share mode
 * given to CreateFileW keeps others out for as long as the handle is open. Paths are held as UTF-8
 * and widened for each system call. Failures become JetError, with the kind chosen from the
 * Windows error code.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/utf.h"
#include "jet/base/jet_error.h"
#include "jet/os/file.h"
#include "jet/base/page_observer.h"

namespace jet {
namespace {

std::string Describe(const std::string& what, const std::string& path, DWORD err) {
  return what + " " + path + ": Windows error " + std::to_string(err);
}

class Win32File final : public File {
 public:
  Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32File() override { CloseHandle(h_); }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // The handle is not opened for overlapped I/O, so this structure only carries the position
      // and the call returns when the transfer is done.
      OVERLAPPED ov{};
      std::uint64_t at = offset + done;
      // The 64-bit position goes in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
      ov.Offset = static_cast<DWORD>(at);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      // The count is a 32-bit DWORD while a span may be longer, so one call moves at most 1 GiB:
      // 2.5 GiB goes as 1, 1 and 0.5.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(h_, out.data() + done, chunk, &got, &ov)) {
        DWORD err = GetLastError();
        // Reading at or past the end with an explicit position fails with this code rather than
        // succeeding with zero bytes; both cases meet in the check below.
        if (err == ERROR_HANDLE_EOF) got = 0;
        else throw JetError(ErrorKind::Io, Describe("cannot read", path_, err));
      }
      // Without this throw a short file would keep the loop running forever, since done would not
      // grow.
      if (got == 0) throw JetError(ErrorKind::Io, "cannot read " + path_ + ": unexpected end of file");
      done += got;
    }
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED ov{};
      std::uint64_t at = offset + done;
      ov.Offset = static_cast<DWORD>(at);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      // The same 1 GiB limit per call as in ReadAt.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(h_, data.data() + done, chunk, &put, &ov)) {
        DWORD err = GetLastError();
        throw JetError(err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL ? ErrorKind::NoSpace
                                                                               : ErrorKind::Io,
                       Describe("cannot write", path_, err));
      }
      done += put;
    }
    // Counts only complete writes; a failure part way leaves through the throw.
    NotifyBytesWritten(data.size());
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h_, &size)) throw JetError(ErrorKind::Io, Describe("cannot stat", path_, GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  void Sync() override {
    // FlushFileBuffers needs a handle with write access, such as CreateNew opens.
    if (!FlushFileBuffers(h_)) throw JetError(ErrorKind::Io, Describe("cannot sync", path_, GetLastError()));
  }

  const std::string& Path() const override { return path_; }

  // A fixed value that lets everyone read and write, as Windows files have no POSIX mode bits;
  // CreateNew ignores its permissions for the same reason.
  std::uint32_t Permissions() override { return 0666; }

 private:
  HANDLE h_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> File::OpenReadOnly(const std::string& path) {
  // FILE_SHARE_READ only: writers are refused while we hold the file.
  HANDLE h = CreateFileW(common::Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A missing folder is reported like a missing file.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      throw JetError(ErrorKind::NotFound, Describe("cannot open", path, err));
    // The open fails this way when another handle has write access or does not share reading.
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
      throw JetError(ErrorKind::InUse, path + " is in use by another process");
    throw JetError(ErrorKind::Io, Describe("cannot open", path, err));
  }
  // Pipes and devices are not databases.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    // No Win32File owns the handle yet, so it is closed by hand before the throw.
    CloseHandle(h);
    throw JetError(ErrorKind::Io, "cannot open " + path + ": is not a regular file");
  }
  return std::make_unique<Win32File>(h, path);
}

std::unique_ptr<File> File::CreateNew(const std::string& path, std::uint32_t) {
  // Share mode 0 refuses every other open until the handle is closed, and CREATE_NEW fails when
  // the name exists, so the check and the creation are one step.
  HANDLE h = CreateFileW(common::Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
      throw JetError(ErrorKind::DestinationExists, path + " already exists");
    if (err == ERROR_DISK_FULL) throw JetError(ErrorKind::NoSpace, Describe("cannot create", path, err));
    throw JetError(ErrorKind::Io, Describe("cannot create", path, err));
  }
  return std::make_unique<Win32File>(h, path);
}

void File::Remove(const std::string& path) {
  if (!DeleteFileW(common::Utf8ToWide(path).c_str())) {
    DWORD err = GetLastError();
    // A name that is already gone, or whose folder is, counts as removed.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      throw JetError(ErrorKind::Io, Describe("cannot remove", path, err));
  }
}

bool File::Exists(const std::string& path) {
  // Folders have attributes too, so a folder of that name also counts as existing.
  return GetFileAttributesW(common::Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk, so no
// folder is synced afterwards. As copying is not allowed by the flags, a move to another volume
// fails.
void File::RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (!MoveFileExW(common::Utf8ToWide(from).c_str(), common::Utf8ToWide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
      throw JetError(ErrorKind::DestinationExists, to + " already exists");
    throw JetError(ErrorKind::Io, Describe("cannot rename " + from + " to", to, err));
  }
}

}  // namespace jet
