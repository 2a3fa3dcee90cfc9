#include "datatidy/core/password_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace datatidy {

// POSIX has no per-user secret store that every desktop offers; the value is
// kept as it is, in a file only its owner can read.
std::string ProtectPassword(std::string_view password) { return std::string(password); }

std::optional<std::string> UnprotectPassword(std::string_view stored) {
  if (stored.starts_with("dpapi:")) return std::nullopt;  // written on Windows
  return std::string(stored);
}

bool IsProtectedPassword(std::string_view) { return true; }

bool IsReadableByOthers(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

void RestrictToOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + path);
  const int result = ::fchmod(fd, S_IRUSR | S_IWUSR);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "chmod " + path);
}

}  // namespace datatidy
