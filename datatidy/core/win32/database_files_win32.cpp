#include "datatidy/core/database_files.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace datatidy {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

[[noreturn]] void ThrowLastError(const std::string& what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

bool IsSharingError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::wstring DirectoryOf(const std::wstring& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::wstring(L".") : parent.wstring();
}

}  // namespace

DatabaseLock::~DatabaseLock() { Release(); }

LockOutcome DatabaseLock::Acquire(const std::string& databasePath) {
  Release();
  const std::wstring path = Wide(databasePath);

  // An open without any sharing fails while anyone else has the file open.
  // The same goes for the ".ldb" that Jet keeps open while the database is in
  // use; a stale one left by a crash opens fine.
  HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LockOutcome::Missing;
    return IsSharingError(error) ? LockOutcome::InUse : LockOutcome::Failed;
  }
  ::CloseHandle(probe);

  const std::wstring lockFile = fs::path(path).replace_extension(L".ldb").wstring();
  HANDLE ldb = ::CreateFileW(lockFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ldb != INVALID_HANDLE_VALUE) {
    ::CloseHandle(ldb);
  } else if (IsSharingError(::GetLastError())) {
    return LockOutcome::InUse;
  }

  // Readers (the engine) may still open it; writers may not. Delete sharing
  // lets ReplaceWithBackup rename the backup's hard link while we hold the
  // file: share modes belong to the file, not to one of its names.
  HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE)
    return IsSharingError(::GetLastError()) ? LockOutcome::InUse : LockOutcome::Failed;
  handle_ = reinterpret_cast<std::intptr_t>(held);
  return LockOutcome::Locked;
}

void DatabaseLock::Release() noexcept {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

std::string ReserveCopyName(const std::string& directory) {
  wchar_t name[MAX_PATH] = L"";
  if (::GetTempFileNameW(Wide(directory).c_str(), L"~CP", 0, name) == 0)
    ThrowLastError("create a file in " + directory);
  // The engine writes only to a destination that does not exist yet.
  if (!::DeleteFileW(name)) ThrowLastError("delete " + Utf8(name));
  return Utf8(name);
}

void FlushFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError("open " + path);
  const BOOL flushed = ::FlushFileBuffers(file);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!flushed) throw std::system_error(static_cast<int>(error), std::system_category(), "flush " + path);
}

void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(CompactStep)>& reached) {
  const std::wstring targetW = Wide(target);
  const std::wstring pending = Wide(ReserveCopyName(Utf8(DirectoryOf(targetW))));

  // A second name for the present file becomes the backup; without hard
  // links (FAT, some shares) the file is copied and flushed instead.
  if (!::CreateHardLinkW(pending.c_str(), targetW.c_str(), nullptr)) {
    if (!::CopyFileW(targetW.c_str(), pending.c_str(), FALSE)) {
      const DWORD error = ::GetLastError();
      ::DeleteFileW(pending.c_str());
      throw std::system_error(static_cast<int>(error), std::system_category(), "copy " + target);
    }
    FlushFile(Utf8(pending));
  }
  if (!::MoveFileExW(pending.c_str(), Wide(backup).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(pending.c_str());
    throw std::system_error(static_cast<int>(error), std::system_category(), "rename to " + backup);
  }
  if (reached) reached(CompactStep::BackedUp);

  // Closed right before the rename: a rename over a file fails while any
  // handle on it lacks delete sharing, and we keep none open past this point.
  lock.Release();
  if (!::MoveFileExW(Wide(replacement).c_str(), targetW.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ThrowLastError("rename to " + target);
  if (reached) reached(CompactStep::Replaced);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::DeleteFileW(Wide(path).c_str());
}

}  // namespace datatidy
