/*
 * Provides the serial and parallel ends as file descriptors to poll, each with a name in the file
 * system that the console can open. Constructors replace a leftover link or pipe from an earlier
 * run but refuse anything else at that path, and destructors remove the name again. Both read()
 * methods share one loop that empties a non-blocking descriptor.
 */
#include "virtual_ports.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace receipt {

namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// The descriptor must be non-blocking, or the loop would hang once the data ran out.
std::string ReadAvailable(int fd) {
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // EAGAIN: drained for now
  }
  return received;
}

}  // namespace

VirtualSerialPort::VirtualSerialPort(const std::string& linkPath)
    : terminal_(O_NONBLOCK | O_CLOEXEC) {
  if (!linkPath.empty()) {
    struct stat existing {};
    // lstat() looks at the link itself, so a stale link whose terminal is gone is still found and
    // replaced.
    if (lstat(linkPath.c_str(), &existing) == 0) {
      if (!S_ISLNK(existing.st_mode))
        throw std::runtime_error(linkPath + " exists and is not a link; not replacing it");
      ::unlink(linkPath.c_str());
    }
    if (::symlink(devicePath().c_str(), linkPath.c_str()) != 0) throw SystemError("cannot link " + linkPath);
    linkPath_ = linkPath;
  }
}

VirtualSerialPort::~VirtualSerialPort() {
  if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
}

std::string VirtualSerialPort::read() { return ReadAvailable(fd()); }

VirtualParallelPort::VirtualParallelPort(const std::string& path) : path_(path) {
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISFIFO(existing.st_mode))
      throw std::runtime_error(path + " exists and is not a named pipe; not replacing it");
    ::unlink(path.c_str());
  }
  if (mkfifo(path.c_str(), 0666) != 0) throw SystemError("cannot create the pipe " + path);
  // The reader has to come first: a non-blocking open for writing fails with ENXIO while a pipe
  // has no reader, whereas one for reading succeeds without a writer.
  reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader_ >= 0) keepOpen_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader_ < 0 || keepOpen_ < 0) {
    // Cleaned up by hand, as the destructor does not run when a constructor throws. errno is saved
    // because close() and unlink() may overwrite it before SystemError() reads it.
    int error = errno;
    if (reader_ >= 0) ::close(reader_);
    ::unlink(path.c_str());
    errno = error;
    throw SystemError("cannot open the pipe " + path);
  }
}

VirtualParallelPort::~VirtualParallelPort() {
  ::unlink(path_.c_str());
  ::close(keepOpen_);
  ::close(reader_);
}

std::string VirtualParallelPort::read() { return ReadAvailable(reader_); }

}  // namespace receipt
