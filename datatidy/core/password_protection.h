// Keeps the stored database password from other users: on Windows the value
// is protected with DPAPI for the current user; on POSIX the settings file
// itself must be owner-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace datatidy {

// The form written to the settings: "dpapi:<base64>" on Windows, the value
// itself on POSIX. Throws std::system_error when DPAPI refuses.
std::string ProtectPassword(std::string_view password);

// The password from its stored form. A plain value (as an administrator may
// write it on either system) is returned as it is; a protected value that
// cannot be unprotected (another user, another machine, damaged) gives
// nothing.
std::optional<std::string> UnprotectPassword(std::string_view stored);

// Whether `stored` is already in the protected form of this system.
bool IsProtectedPassword(std::string_view stored);

// Whether users other than the owner may read `path` (always false where
// the value itself is protected).
bool IsReadableByOthers(const std::string& path);

// Creates `path` if missing and restricts it to its owner.
// Throws std::system_error.
void RestrictToOwner(const std::string& path);

}  // namespace datatidy
