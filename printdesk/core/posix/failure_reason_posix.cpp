/*
 * Builds the text for a failed open or write from the path, the strerror message and, on EACCES or
 * EPERM, a group hint. The hint examines the path afresh, so it reflects the permissions at that
 * moment.
 */
#include "printdesk/core/failure_reason.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace printdesk {

namespace {

bool InGroup(gid_t group) {
  // Tested separately because getgroups need not list the effective group.
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

}  // namespace

std::string FailureReason(const std::string& path, int error) {
  std::string reason = path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) reason += MissingGroupHint(path);
  return reason;
}

std::string MissingGroupHint(const std::string& path) {
  // Only when the process really may not write it (not for a port refused
  // because another program holds it), and the group could.
  struct stat info {};
  // The order matters: errno must be read before stat can change it. AT_EACCESS checks with the
  // effective ids, matching getegid in InGroup.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES ||
      ::stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IWGRP) || InGroup(info.st_gid))
    return {};
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  // A group that cannot be looked up is shown by its number.
  const std::string name =
      getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
          ? found->gr_name
          : std::to_string(info.st_gid);
  return " \u2014 the user is not in the " + name + " group";
}

}  // namespace printdesk
