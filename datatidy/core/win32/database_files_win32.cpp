#include "datatidy/core/database_files.h"

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "common/utf.h"
#include "datatidy/core/copy_names.h"

namespace datatidy {
namespace {

namespace fs = std::filesystem;

using common::Utf8ToWide;
using common::WideToUtf8;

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

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

bool StampOfHandle(HANDLE file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(file, &info) ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return false;
  stamp = {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
           Join(info.nFileSizeHigh, info.nFileSizeLow),
           Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
           static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)};
  return true;
}

// The stamp of whatever file is under `path` now; opening for attributes
// only disturbs nobody.
FileStamp StampOfPath(const std::string& path) {
  HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw DatabaseChanged(path + " is gone");
  FileStamp stamp;
  const bool ok = StampOfHandle(file, stamp);
  ::CloseHandle(file);
  if (!ok) throw DatabaseChanged(path + " cannot be examined");
  return stamp;
}

}  // namespace

DatabaseLock::~DatabaseLock() { Release(); }

LockOutcome DatabaseLock::Acquire(const std::string& databasePath) {
  Release();
  const std::wstring path = Utf8ToWide(databasePath);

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
  // As Jet would: a read-only database is not opened for compaction.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return LockOutcome::NotWritable;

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
  path_ = databasePath;
  if (!StampOfHandle(held, stamp_)) {
    Release();
    return LockOutcome::Failed;
  }
  return LockOutcome::Locked;
}

void DatabaseLock::Release() noexcept {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  leased_ = false;
}

// Writers are kept out by the share mode; what remains is a file renamed
// over the database, which delete sharing allows.
void DatabaseLock::ExpectUnchanged() const {
  if (StampOfPath(path_) != stamp_) throw DatabaseChanged(path_ + " was changed");
}

void DatabaseLock::AcceptOwnLink() {
  FileStamp now = StampOfPath(path_);
  const std::uint64_t changed = now.changed;
  now.changed = stamp_.changed;
  if (now != stamp_) throw DatabaseChanged(path_ + " was changed");
  stamp_.changed = changed;
}

CopyCreationMode::CopyCreationMode(const DatabaseLock&) {}
CopyCreationMode::~CopyCreationMode() = default;

// The database's own access control list goes to the copy; entries it
// inherits from the folder are inherited by the copy in the same folder
// anyway. The owner is the creator's on Windows: giving a file away takes a
// privilege ordinary users lack, and access is decided by the list.
void KeepOwnerAndMode(const std::string& copy, const DatabaseLock& lock) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(reinterpret_cast<HANDLE>(lock.nativeHandle()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) throw std::system_error(static_cast<int>(error), std::system_category(), "read the access list of " + lock.path());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED))
    what |= PROTECTED_DACL_SECURITY_INFORMATION;
  std::wstring path = Utf8ToWide(copy);
  error = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (error != ERROR_SUCCESS) throw std::system_error(static_cast<int>(error), std::system_category(), "give " + copy + " the access list of " + lock.path());
}

// A report beside the database inherits its folder's access list, as the
// database's copy does before KeepOwnerAndMode; nothing more to give.
void TakeOwnerAndMode(const std::string&, const std::string&) {}

std::string ReserveCopyName(const std::string& directory) {
  // GetTempFileName's "~CPxxxx.TMP" is anybody's; ours carry a marker, with
  // a tag of hex digits from the time, the process and a counter.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const unsigned mixed = static_cast<unsigned>(now.QuadPart) * 2654435761u ^ ::GetCurrentProcessId() * 40503u ^
                           counter.fetch_add(1) * 97u;
    char tag[kCopyNameTagLength + 1];
    for (std::size_t i = 0; i < kCopyNameTagLength; ++i) tag[i] = "0123456789abcdef"[(mixed >> (4 * i)) & 0xF];
    tag[kCopyNameTagLength] = '\0';
    const std::wstring name = (fs::path(Utf8ToWide(directory)) / Utf8ToWide(CopyNameWithTag(tag))).wstring();
    // Created and deleted again: the name is ours once nobody else has made
    // it, and the engine writes only to a destination that does not exist.
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      ThrowLastError("create a file in " + directory);
    }
    ::CloseHandle(file);
    if (!::DeleteFileW(name.c_str())) ThrowLastError("delete " + WideToUtf8(name));
    return WideToUtf8(name);
  }
  throw std::system_error(ERROR_FILE_EXISTS, std::system_category(), "no free name in " + directory);
}

bool RemoveIfUnused(const std::string& path) noexcept {
  // No sharing at all: the open fails while anyone has the file open, and
  // the file goes when this handle closes.
  HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  ::CloseHandle(file);
  return true;
}

void FlushFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError("open " + path);
  const BOOL flushed = ::FlushFileBuffers(file);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!flushed) throw std::system_error(static_cast<int>(error), std::system_category(), "flush " + path);
}

void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(ReplaceStep)>& reached) {
  const std::wstring targetW = Utf8ToWide(target);
  lock.ExpectUnchanged();
  const std::wstring pending = Utf8ToWide(ReserveCopyName(WideToUtf8(DirectoryOf(targetW))));

  // A second name for the present file becomes the backup; without hard
  // links (FAT, some shares) the file is copied and flushed instead.
  if (!::CreateHardLinkW(pending.c_str(), targetW.c_str(), nullptr)) {
    if (!::CopyFileW(targetW.c_str(), pending.c_str(), FALSE)) {
      const DWORD error = ::GetLastError();
      ::DeleteFileW(pending.c_str());
      throw std::system_error(static_cast<int>(error), std::system_category(), "copy " + target);
    }
    FlushFile(WideToUtf8(pending));
  }
  if (!::MoveFileExW(pending.c_str(), Utf8ToWide(backup).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(pending.c_str());
    throw std::system_error(static_cast<int>(error), std::system_category(), "rename to " + backup);
  }
  if (reached) reached(ReplaceStep::BackedUp);

  // The last look before the rename; our own link has changed the file's
  // change time, nothing else may have changed.
  lock.AcceptOwnLink();
  // Closed right before the rename: a rename over a file fails while any
  // handle on it lacks delete sharing, and we keep none open past this point.
  lock.Release();
  if (!::MoveFileExW(Utf8ToWide(replacement).c_str(), targetW.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ThrowLastError("rename to " + target);
  if (reached) reached(ReplaceStep::Replaced);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::DeleteFileW(Utf8ToWide(path).c_str());
}

}  // namespace datatidy
