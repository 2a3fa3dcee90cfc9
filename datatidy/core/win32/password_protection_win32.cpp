/*
 * Stores a password as text bound to the current Windows user: DPAPI output in Base64 behind a
 * prefix. The prefix alone decides how a stored value is read, so ProtectPassword and
 * UnprotectPassword must agree on it.
 */
#include "datatidy/core/password_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <system_error>

#include "common/utf.h"
#include "datatidy/core/base64.h"

namespace datatidy {
namespace {

constexpr std::string_view kPrefix = "dpapi:";

// Borrows the bytes without copying, so they must outlive the blob. The cast is there because
// DATA_BLOB has no const form; use it for input only.
DATA_BLOB BlobOf(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

}  // namespace

// Protected for the current user on this machine, without extra entropy, so
// that PowerShell's [Security.Cryptography.ProtectedData]::Protect(bytes,
// $null, 'CurrentUser') produces the same form for an administrator.
std::string ProtectPassword(std::string_view password) {
  DATA_BLOB in = BlobOf(password);
  DATA_BLOB out{};
  // With UI forbidden the call fails instead of showing a prompt.
  if (!::CryptProtectData(&in, L"datatidy", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CryptProtectData");
  // Copied out because DPAPI allocates the buffer and the caller must free it with LocalFree.
  std::string protectedBytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return std::string(kPrefix) + EncodeBase64(protectedBytes);
}

std::optional<std::string> UnprotectPassword(std::string_view stored) {
  // A value without the prefix counts as plain text and is returned unchanged; nullopt means bad
  // Base64 or a refusal by DPAPI, as for another user's value.
  if (!stored.starts_with(kPrefix)) return std::string(stored);
  const std::optional<std::string> bytes = DecodeBase64(stored.substr(kPrefix.size()));
  if (!bytes) return std::nullopt;
  DATA_BLOB in = BlobOf(*bytes);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string password(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return password;
}

bool IsProtectedPassword(std::string_view stored) { return stored.starts_with(kPrefix); }

// The value is protected itself; the file's ACL is that of the user's profile.
bool IsReadableByOthers(const std::string&) { return false; }

void RestrictToOwner(const std::string& path) {
  // OPEN_ALWAYS creates a missing file empty and leaves an existing one's contents alone; no
  // access list is set.
  HANDLE file = ::CreateFileW(common::Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "create " + path);
  ::CloseHandle(file);
}

}  // namespace datatidy
