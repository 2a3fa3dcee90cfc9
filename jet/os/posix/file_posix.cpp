/*
 * Implements File on POSIX descriptors: the static functions open or create a file, lock it and
 * hand the descriptor to a PosixFile, which owns it from then on and closes it when destroyed. The
 * flock lock ends with that close, so holding the object is what keeps the file reserved. Reads
 * and writes pass their own offset and share no file position. Failures are thrown as JetError,
 * with the kind chosen from errno.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jet/base/jet_error.h"
#include "jet/os/file.h"
#include "jet/base/page_observer.h"

namespace jet {
namespace {

std::string Describe(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // pread may deliver less than asked, so each turn asks for the rest: if 4096 bytes arrive as
      // 1000 first, the next call reads 3096 at offset + 1000.
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0) {
        // A signal came before any byte moved; done is unchanged, so the same range is asked
        // again.
        if (errno == EINTR) continue;
        throw JetError(ErrorKind::Io, Describe("cannot read", path_, errno));
      }
      // Zero means the end of the file. Without the throw, done would stop growing and the loop
      // would never end.
      if (n == 0) {
        throw JetError(ErrorKind::Io, "cannot read " + path_ + ": unexpected end of file");
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved at once, because building the message may change errno.
        int err = errno;
        // A file size limit or a used-up quota counts as a full disk, apart from other I/O
        // failures.
        throw JetError(err == ENOSPC || err == EFBIG || err == EDQUOT ? ErrorKind::NoSpace
                                                                       : ErrorKind::Io,
                       Describe("cannot write", path_, err));
      }
      done += static_cast<std::size_t>(n);
    }
    // Reached only once the whole range is written; a throw above reports nothing, even if part of
    // the data went out.
    NotifyBytesWritten(data.size());
  }

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw JetError(ErrorKind::Io, Describe("cannot stat", path_, errno));
    return static_cast<std::uint64_t>(st.st_size);
  }

  void Sync() override {
    if (::fsync(fd_) != 0) {
      // A file system may put off allocating blocks until the flush, so running out of space can
      // first show here.
      int err = errno;
      throw JetError(err == ENOSPC || err == EDQUOT ? ErrorKind::NoSpace : ErrorKind::Io,
                     Describe("cannot sync", path_, err));
    }
  }

#ifdef __linux__
  // Only asks the kernel to begin writing the range. It neither waits for the data nor makes it
  // durable, so the result is ignored and Sync is still needed.
  void StartWriteback(std::uint64_t offset, std::uint64_t length) override {
    (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
  }
#endif

  const std::string& Path() const override { return path_; }

  std::uint32_t Permissions() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw JetError(ErrorKind::Io, Describe("cannot stat", path_, errno));
    // Drops the file type and the set-id and sticky bits: a mode of 0100644 gives 0644.
    return static_cast<std::uint32_t>(st.st_mode & 0777);
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> File::OpenReadOnly(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for its writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    throw JetError(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io,
                   Describe("cannot open", path, err));
  }
  // Checked on the descriptor, not the path, so the file examined is the one opened. Until
  // PosixFile takes over, each failure has to close fd itself, after saving errno, which close may
  // overwrite.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw JetError(ErrorKind::Io, Describe("cannot stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw JetError(ErrorKind::Io, "cannot open " + path + ": " +
                                      (S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Shared locks coexist, so several readers may open the file; an exclusive lock held elsewhere
  // fails at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    throw JetError(err == EWOULDBLOCK ? ErrorKind::InUse : ErrorKind::Io,
                   err == EWOULDBLOCK ? path + " is in use by another process"
                                      : Describe("cannot lock", path, err));
  }
  return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<File> File::CreateNew(const std::string& path, std::uint32_t permissions) {
  // O_EXCL makes the existence check and the creation one step, and refuses a symbolic link too.
  // The process's umask may clear some of the permissions asked for.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(permissions & 0777));
  if (fd < 0) {
    int err = errno;
    throw JetError(err == EEXIST ? ErrorKind::DestinationExists
                   : err == ENOSPC || err == EDQUOT ? ErrorKind::NoSpace
                                                    : ErrorKind::Io,
                   Describe("cannot create", path, err));
  }
  // Exclusive, so OpenReadOnly reports the file as in use until this object is destroyed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    throw JetError(err == EWOULDBLOCK ? ErrorKind::InUse : ErrorKind::Io,
                   Describe("cannot lock", path, err));
  }
  return std::make_unique<PosixFile>(fd, path);
}

void File::Remove(const std::string& path) {
  // A name that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw JetError(ErrorKind::Io, Describe("cannot remove", path, errno));
  }
}

bool File::Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
  return ::lstat(path.c_str(), &st) == 0;
}

void File::RenameNoReplace(const std::string& from, const std::string& to) {
  // A hard link cannot replace an existing name, so the check and the move
  // are one step; filesystems without links fall back to a checked rename.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names lead to the same file here; removing the old one completes the move.
    Remove(from);
  } else {
    int err = errno;
    if (err == EEXIST) throw JetError(ErrorKind::DestinationExists, to + " already exists");
    // These errors mean that a link cannot be made here, though a rename may work. Others, such as
    // EXDEV for another file system, are final.
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS) {
      throw JetError(ErrorKind::Io, Describe("cannot rename " + from + " to", to, err));
    }
    // rename would silently replace an existing target, so the name is looked up first.
    if (Exists(to)) throw JetError(ErrorKind::DestinationExists, to + " already exists");
    if (::rename(from.c_str(), to.c_str()) != 0) {
      throw JetError(ErrorKind::Io, Describe("cannot rename " + from + " to", to, errno));
    }
  }
  // The new name lasts only once its folder is on disk.
  const std::size_t slash = to.find_last_of('/');
  // "db/a.mdb" gives "db", "/a.mdb" gives "/" and "a.mdb" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace jet
