#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jet/jet_error.h"
#include "jet/os/file.h"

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
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw JetError(ErrorKind::Io, Describe("cannot read", path_, errno));
      }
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
        int err = errno;
        throw JetError(err == ENOSPC || err == EFBIG || err == EDQUOT ? ErrorKind::NoSpace
                                                                       : ErrorKind::Io,
                       Describe("cannot write", path_, err));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw JetError(ErrorKind::Io, Describe("cannot stat", path_, errno));
    return static_cast<std::uint64_t>(st.st_size);
  }

  void Sync() override {
    if (::fsync(fd_) != 0) {
      int err = errno;
      throw JetError(err == ENOSPC || err == EDQUOT ? ErrorKind::NoSpace : ErrorKind::Io,
                     Describe("cannot sync", path_, err));
    }
  }

  const std::string& Path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> File::OpenReadOnly(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw JetError(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io,
                   Describe("cannot open", path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw JetError(ErrorKind::Io, "cannot open " + path + ": is a directory");
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    throw JetError(err == EWOULDBLOCK ? ErrorKind::InUse : ErrorKind::Io,
                   err == EWOULDBLOCK ? path + " is in use by another process"
                                      : Describe("cannot lock", path, err));
  }
  return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<File> File::CreateNew(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    throw JetError(err == EEXIST ? ErrorKind::DestinationExists
                   : err == ENOSPC || err == EDQUOT ? ErrorKind::NoSpace
                                                    : ErrorKind::Io,
                   Describe("cannot create", path, err));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    throw JetError(err == EWOULDBLOCK ? ErrorKind::InUse : ErrorKind::Io,
                   Describe("cannot lock", path, err));
  }
  return std::make_unique<PosixFile>(fd, path);
}

void File::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw JetError(ErrorKind::Io, Describe("cannot remove", path, errno));
  }
}

}  // namespace jet
