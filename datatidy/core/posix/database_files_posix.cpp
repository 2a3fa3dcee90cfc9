#include "datatidy/core/database_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "datatidy/core/copy_names.h"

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

std::uint64_t Nanoseconds(const timespec& time) {
  return static_cast<std::uint64_t>(time.tv_sec) * 1000000000u + static_cast<std::uint64_t>(time.tv_nsec);
}

FileStamp StampOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

enum class Lease { Granted, Refused, Unavailable };

// Linux grants a write lease only while no other open file description of
// the file exists, in any process of any user, so it sees what /proc cannot
// show an ordinary user. A later open for writing breaks it; the break is
// read with F_GETLEASE, and is signalled as SIGURG, which is ignored unless
// someone asks for it, because the default SIGIO would end the process.
// Filesystems without leases (NFS, some FUSE ones) and files of other users
// without CAP_LEASE give Unavailable.
Lease TakeWriteLease(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Lease::Unavailable;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return Lease::Granted;
  return errno == EAGAIN ? Lease::Refused : Lease::Unavailable;
}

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
  // Non-blocking, so that a lease of someone else's makes this fail rather
  // than wait for it.
  const int fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return LockOutcome::Missing;
    return errno == EWOULDBLOCK ? LockOutcome::InUse : LockOutcome::Failed;
  }
  handle_ = fd;
  path_ = databasePath;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    Release();
    return LockOutcome::Failed;
  }
  // As the user meets it: a file without any write bit is read-only even
  // for root, whom access() would let through.
  if ((file.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, databasePath.c_str(), W_OK, AT_EACCESS) != 0) {
    Release();
    return LockOutcome::NotWritable;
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

  // The write lease proves nobody has it open; it is then lowered to a read
  // lease, which the engine's reading leaves alone and a writer's open breaks.
  switch (TakeWriteLease(fd)) {
    case Lease::Refused:
      Release();
      return LockOutcome::InUse;
    case Lease::Granted:
      if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 || ::fcntl(fd, F_GETLEASE) != F_RDLCK) {
        Release();
        return LockOutcome::InUse;
      }
      leased_ = true;
      break;
    case Lease::Unavailable:
      break;
  }

  std::vector<FileId> files;
  struct stat st {};
  if (::fstat(fd, &st) == 0) files.push_back({st.st_dev, st.st_ino});
  stamp_ = StampOf(st);
  const std::string lockFile = fs::path(databasePath).replace_extension(".ldb").string();
  if (::stat(lockFile.c_str(), &st) == 0) {
    files.push_back({st.st_dev, st.st_ino});
    Fd ldb(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (ldb.get() < 0 ? errno == EWOULDBLOCK : TakeWriteLease(ldb.get()) == Lease::Refused) {
      Release();
      return LockOutcome::InUse;
    }
  }
  // The second signal, for where leases are not to be had.
  if (OpenInAnotherProcess(files)) {
    Release();
    return LockOutcome::InUse;
  }
  return LockOutcome::Locked;
}

void DatabaseLock::Release() noexcept {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
  leased_ = false;
}

namespace {

FileStamp CurrentStamp(const DatabaseLock& lock, bool leased) {
  if (leased && ::fcntl(static_cast<int>(lock.nativeHandle()), F_GETLEASE) != F_RDLCK)
    throw DatabaseChanged(lock.path() + " was opened for writing by another process");
  struct stat st {};
  if (::stat(lock.path().c_str(), &st) != 0) throw DatabaseChanged(lock.path() + " is gone");
  return StampOf(st);
}

}  // namespace

void DatabaseLock::ExpectUnchanged() const {
  if (CurrentStamp(*this, leased_) != stamp_) throw DatabaseChanged(path_ + " was changed");
}

void DatabaseLock::AcceptOwnLink() {
  FileStamp now = CurrentStamp(*this, leased_);
  const std::uint64_t changed = now.changed;
  now.changed = stamp_.changed;
  if (now != stamp_) throw DatabaseChanged(path_ + " was changed");
  stamp_.changed = changed;
}

CopyCreationMode::CopyCreationMode(const DatabaseLock& lock) {
  struct stat st {};
  if (::fstat(static_cast<int>(lock.nativeHandle()), &st) != 0) return;
  // Never a moment with a wider mask than before: the narrowest one stands
  // in while the old one is read.
  const mode_t previous = ::umask(0777);
  ::umask(previous | (~st.st_mode & 0777));
  previous_ = previous;
  set_ = true;
}

CopyCreationMode::~CopyCreationMode() {
  if (set_) ::umask(static_cast<mode_t>(previous_));
}

void KeepOwnerAndMode(const std::string& copy, const DatabaseLock& lock) {
  struct stat database {};
  if (::fstat(static_cast<int>(lock.nativeHandle()), &database) != 0) ThrowErrno("stat " + lock.path());
  Fd file(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) ThrowErrno("open " + copy);
  // Handing a file to another owner or group is for root (or a member of
  // the group); without that right the compaction stops here.
  if ((st.st_uid != database.st_uid || st.st_gid != database.st_gid) &&
      ::fchown(file.get(), database.st_uid, database.st_gid) != 0)
    ThrowErrno("keep the owner and group of " + lock.path());
  // After fchown, which clears the set-id bits.
  if (::fchmod(file.get(), database.st_mode & 07777) != 0) ThrowErrno("keep the mode of " + lock.path());
}

void TakeOwnerAndMode(const std::string& file, const std::string& like) {
  struct stat model {};
  if (::stat(like.c_str(), &model) != 0) ThrowErrno("stat " + like);
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) ThrowErrno("open " + file);
  if ((st.st_uid != model.st_uid || st.st_gid != model.st_gid) && ::fchown(fd.get(), model.st_uid, model.st_gid) != 0)
    ThrowErrno("give " + file + " the owner and group of " + like);
  if (::fchmod(fd.get(), model.st_mode & 07777) != 0) ThrowErrno("give " + file + " the mode of " + like);
}

std::string ReserveCopyName(const std::string& directory) {
  // mkstemps fills the tag with letters and digits.
  std::string name = (fs::path(directory) / CopyNameWithTag(std::string(kCopyNameTagLength, 'X'))).string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(kCopyNameSuffix.size()));
  if (fd < 0) ThrowErrno("create a file in " + directory);
  ::close(fd);
  name = buffer.data();
  // The engine writes only to a destination that does not exist yet.
  if (::unlink(name.c_str()) != 0) ThrowErrno("unlink " + name);
  return name;
}

bool RemoveIfUnused(const std::string& path) noexcept {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (file.get() < 0) return errno == ENOENT;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  switch (TakeWriteLease(file.get())) {
    case Lease::Granted: break;
    case Lease::Refused: return false;
    case Lease::Unavailable:
      if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
      if (OpenInAnotherProcess({{st.st_dev, st.st_ino}})) return false;
      break;
  }
  return ::unlink(path.c_str()) == 0;
}

void FlushFile(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) ThrowErrno("open " + path);
  if (::fsync(file.get()) != 0) ThrowErrno("fsync " + path);
}

void ReplaceWithBackup(const std::string& target, const std::string& replacement,
                       const std::string& backup, DatabaseLock& lock,
                       const std::function<void(ReplaceStep)>& reached) {
  const std::string directory = DirectoryOf(target);
  lock.ExpectUnchanged();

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
  if (reached) reached(ReplaceStep::BackedUp);

  // The last look before the rename; our own link has changed the file's
  // status-change time, nothing else may have changed. POSIX renames over a
  // file that is open and locked; the lock stays on the old file until the
  // new one is in place.
  lock.AcceptOwnLink();
  if (::rename(replacement.c_str(), target.c_str()) != 0) ThrowErrno("rename to " + target);
  lock.Release();
  if (reached) reached(ReplaceStep::Replaced);
  SyncDirectory(directory);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace datatidy
