// Real processes for the tests that need someone else: a child that holds a
// file open, a child that runs as another user or without a capability, and
// the test's body run in a child whose exit code is its result. Linux only.
#pragma once

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace datatidy_test {

// The accounts the tests switch to when run as root; they need no entry in
// the user database.
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kOtherUser = 65533;

inline bool IsRoot() { return ::geteuid() == 0; }

// Makes a forked child a program of its own: the parent's descriptors (the
// database lock and its lease among them) must not live on in it.
inline void CloseInheritedFiles(int keep1, int keep2 = -1) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep1 && fd != keep2) ::close(fd);
  }
}

// Drops every group and becomes `uid` for good. Only root can do this.
inline bool BecomeUser(uid_t uid, gid_t gid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// Gives up the right to take leases on other users' files, as an ordinary
// user has none.
inline bool DropLeaseCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_LEASE / 32].effective &= ~(1u << (CAP_LEASE % 32));
  data[CAP_LEASE / 32].permitted &= ~(1u << (CAP_LEASE % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a forked child and returns its exit code (-1 when it did
// not exit normally). Test assertions inside `body` are lost; it reports
// through the code.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `hold` in a child process that keeps what it opened until destroyed.
class Holder {
 public:
  template <typename Hold>
  explicit Holder(Hold hold) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      CloseInheritedFiles(ready[1], release_[0]);
      const char ok = hold() ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      char byte;
      (void)!::read(release_[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char ok = 0;
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~Holder() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  int release_[2];
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace datatidy_test
