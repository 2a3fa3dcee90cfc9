#include "datatidy/core/database_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace datatidy {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void SyncDirectory(const std::string& directory) {
  Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) ThrowErrno("open directory " + directory);
  if (::fsync(dir.get()) != 0) ThrowErrno("fsync directory " + directory);
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

struct FileId {
  dev_t dev;
  ino_t ino;
};

// Whether another process has one of `files` open: Linux lists every open
// descriptor under /proc/<pid>/fd as a link that stat() follows. Processes of
// other users cannot be seen; their locks are caught by the lock tests.
bool OpenInAnotherProcess(const std::vector<FileId>& files) {
  if (files.empty()) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    const dirent* process = ::readdir(proc);
    if (!process) break;
    const std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + fd->d_name).c_str(), &st) != 0) continue;
      for (const FileId& file : files) {
        if (st.st_dev == file.dev && st.st_ino == file.ino) found = true;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

#ifdef F_OFD_SETLK
constexpr int kGetLock = F_OFD_GETLK;
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kGetLock = F_GETLK;
constexpr int kSetLock = F_SETLK;
#endif

}  // namespace

DatabaseLock::~DatabaseLock() { Release(); }

LockOutcome DatabaseLock::Acquire(const std::string& databasePath) {
  Release();
  const int fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LockOutcome::Missing : LockOutcome::Failed;
  handle_ = fd;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    Release();
    return LockOutcome::Failed;
  }

  // Anyone holding a lock of either family, even a shared one, is using it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Release();
    return errno == EWOULDBLOCK ? LockOutcome::InUse : LockOutcome::Failed;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  if (::fcntl(fd, kGetLock, &range) != 0) {
    Release();
    return LockOutcome::Failed;
  }
  if (range.l_type != F_UNLCK) {
    Release();
    return LockOutcome::InUse;
  }
  // From here on only readers may join, which is what the engine is.
  range = {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  if (::fcntl(fd, kSetLock, &range) != 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    Release();
    return LockOutcome::InUse;
  }

  std::vector<FileId> files;
  struct stat st {};
  if (::fstat(fd, &st) == 0) files.push_back({st.st_dev, st.st_ino});
  const std::string lockFile = fs::path(databasePath).replace_extension(".ldb").string();
  if (::stat(lockFile.c_str(), &st) == 0) files.push_back({st.st_dev, st.st_ino});
  if (OpenInAnotherProcess(files)) {
    Release();
    return LockOutcome::InUse;
  }
  return LockOutcome::Locked;
}

void DatabaseLock::Release() noexcept {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

std::string ReserveCopyName(const std::string& directory) {
  std::string name = (fs::path(directory) / "~CPXXXXXX.tmp").string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), 4);
  if (fd < 0) ThrowErrno("create a file in " + directory);
  ::close(fd);
  name = buffer.data();
  // The engine writes only to a destination that does not exist yet.
  if (::unlink(name.c_str()) != 0) ThrowErrno("unlink " + name);
  return name;
}

void FlushFile(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) ThrowErrno("open " + path);
  if (::fsync(file.get()) != 0) ThrowErrno("fsync " + path);
}

void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(CompactStep)>& reached) {
  const std::string directory = DirectoryOf(target);

  // A second name for the present file becomes the backup; when the file
  // system has no hard links the file is copied instead.
  const std::string pending = ReserveCopyName(directory);
  if (::link(target.c_str(), pending.c_str()) != 0) {
    std::error_code ec;
    if (!fs::copy_file(target, pending, ec)) {
      RemoveFileQuietly(pending);
      throw std::system_error(ec, "copy " + target);
    }
    FlushFile(pending);
  }
  if (::rename(pending.c_str(), backup.c_str()) != 0) {
    const int error = errno;
    RemoveFileQuietly(pending);
    throw std::system_error(error, std::generic_category(), "rename to " + backup);
  }
  // rename() does nothing when both names are links to one file, as after a
  // crash right behind this point: the backup is already right then.
  RemoveFileQuietly(pending);
  SyncDirectory(directory);
  if (reached) reached(CompactStep::BackedUp);

  // The new file keeps the permissions the administrator gave the old one.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) ::chmod(replacement.c_str(), old.st_mode & 07777);

  // POSIX renames over a file that is open and locked; the lock stays on the
  // old file until the new one is in place.
  if (::rename(replacement.c_str(), target.c_str()) != 0) ThrowErrno("rename to " + target);
  lock.Release();
  if (reached) reached(CompactStep::Replaced);
  SyncDirectory(directory);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace datatidy
