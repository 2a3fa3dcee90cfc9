#include "printdesk/core/parallel_port_writer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "printdesk/core/failure_reason.h"
#include "printdesk/core/parallel_port_names.h"

namespace printdesk {

namespace {

// Where the bytes of a name go, and whether the open may create or empty it.
struct Target {
  std::string path;
  bool createOrEmpty;
};

bool UnderDev(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  const std::string text = error ? path : absolute.string();
  return text.rfind("/dev/", 0) == 0;
}

// A port's device (or what PRINTDESK_LPTn puts behind it). A device node or a
// FIFO is opened as it is; a regular file, or a missing path outside /dev,
// is an output file like a typed path. A missing node in /dev is never
// created: that would leave a plain file where the printer should be.
Target PortTarget(const char* variable, const char* device) {
  const char* override = std::getenv(variable);
  std::string path = override && *override ? override : device;
  struct stat info {};
  const bool createOrEmpty =
      ::stat(path.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : !UnderDev(path);
  return {std::move(path), createOrEmpty};
}

Target TargetOf(const std::string& name) {
  switch (ClassifyParallelName(name)) {
    case ParallelTarget::Lpt1: return PortTarget("PRINTDESK_LPT1", "/dev/lp0");
    case ParallelTarget::Lpt2: return PortTarget("PRINTDESK_LPT2", "/dev/lp1");
    case ParallelTarget::NoSuchPort:
      throw ParallelPortError(name + ": no such parallel port (LPT1 and LPT2 are the ports)");
    case ParallelTarget::FilePath: break;
  }
  return {name, true};
}

}  // namespace

ParallelPortWriter::~ParallelPortWriter() {
  if (isOpen()) ::close(static_cast<int>(handle_));
}

void ParallelPortWriter::open(const std::string& utf8Name) {
  if (isOpen()) throw ParallelPortError("parallel port already open: " + name_);
  if (utf8Name.empty()) throw ParallelPortError("no parallel port named");
  const Target target = TargetOf(utf8Name);

  // Opened non-blocking so that a pipe with no reader, or a printer port that
  // is switched off, fails at once instead of hanging the window; writes are
  // blocking again below.
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  if (target.createOrEmpty) flags |= O_CREAT | O_TRUNC;

  int fd;
  do {
    fd = ::open(target.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw ParallelPortError(FailureReason(target.path, errno));

  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    int error = errno;
    ::close(fd);
    throw ParallelPortError(FailureReason(target.path, error));
  }
  handle_ = fd;
  name_ = target.path;
}

void ParallelPortWriter::write(const Payload& bytes) {
  if (!isOpen()) throw ParallelPortError("parallel port not open");
  const int fd = static_cast<int>(handle_);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A reader that has gone (EPIPE; SIGPIPE is ignored at start) fails the
    // job here like any other failed write.
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ParallelPortError(FailureReason(name_, errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // The descriptor is unbuffered: once write() has taken every byte the device
  // (or the file) has them, which is the flush a job waits for. fsync would
  // refuse pipes and character devices.
}

void ParallelPortWriter::close() {
  if (!isOpen()) return;
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  // Not retried on EINTR: on Linux the descriptor is released either way.
  if (::close(fd) < 0 && errno != EINTR) throw ParallelPortError(FailureReason(name_, errno));
}

}  // namespace printdesk
