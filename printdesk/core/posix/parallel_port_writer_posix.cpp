#include "printdesk/core/parallel_port_writer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "printdesk/core/failure_reason.h"
#include "printdesk/core/parallel_port_names.h"

namespace printdesk {

namespace {

// How long a write waits for a busy device before it looks for a stop.
constexpr int kBusyPauseMs = 50;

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

// A device node or a FIFO is opened as it is; a regular file, or a missing
// path outside /dev, is an output file. A missing node in /dev is never
// created: that would leave a plain file where the printer should be (a USB
// printer unplugged since the list was made, a port the machine lacks).
Target PathTarget(std::string path) {
  struct stat info {};
  const bool createOrEmpty =
      ::stat(path.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : !UnderDev(path);
  return {std::move(path), createOrEmpty};
}

// A port's device, or what PRINTDESK_LPTn puts behind it.
Target PortTarget(const char* variable, const char* device) {
  const char* override = std::getenv(variable);
  return PathTarget(override && *override ? override : device);
}

Target TargetOf(const std::string& name) {
  switch (ClassifyParallelName(name)) {
    case ParallelTarget::Lpt1: return PortTarget("PRINTDESK_LPT1", "/dev/lp0");
    case ParallelTarget::Lpt2: return PortTarget("PRINTDESK_LPT2", "/dev/lp1");
    case ParallelTarget::NoSuchPort:
      throw ParallelPortError(name + ": no such parallel port (LPT1 and LPT2 are the ports)");
    case ParallelTarget::NetworkPrinter:  // reached through TcpPrinterPort, never here
    case ParallelTarget::FilePath: break;
  }
  return PathTarget(name);
}

}  // namespace

ParallelPortWriter::~ParallelPortWriter() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

void ParallelPortWriter::openDevice(const std::string& utf8Name) {
  const Target target = TargetOf(utf8Name);

  // Non-blocking, so that a pipe with no reader, or a printer port that is
  // switched off, fails at once, and a write that must wait for the device
  // can look for a stop while it waits.
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  if (target.createOrEmpty) flags |= O_CREAT | O_TRUNC;

  int fd;
  do {
    fd = ::open(target.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw ParallelPortError(FailureReason(target.path, errno));
  handle_ = fd;
  name_ = target.path;
}

bool ParallelPortWriter::writeDevice(const Payload& bytes, std::stop_token stop) {
  const int fd = static_cast<int>(handle_);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool refusedWhenReady = false;
  while (left > 0) {
    if (stop.stop_requested()) return false;
    // A reader that has gone (EPIPE; SIGPIPE is ignored at start) fails the
    // job here like any other failed write.
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) throw ParallelPortError(FailureReason(name_, errno));
      // The device is busy: wait for room, a short while at a time. A
      // printer driver without readiness reports says ready at once; it is
      // then given a pause rather than asked again and again.
      pollfd ready{fd, POLLOUT, 0};
      if (refusedWhenReady)
        ::poll(nullptr, 0, kBusyPauseMs);
      else if (::poll(&ready, 1, kBusyPauseMs) < 0 && errno != EINTR)
        throw ParallelPortError(FailureReason(name_, errno));
      refusedWhenReady = ready.revents != 0;
      continue;
    }
    refusedWhenReady = false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // The descriptor is unbuffered: once write() has taken every byte the device
  // (or the file) has them, which is the flush a job waits for. fsync would
  // refuse pipes and character devices.
  return true;
}

void ParallelPortWriter::closeDevice() {
  if (handle_ == kClosed) return;
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  // Not retried on EINTR: on Linux the descriptor is released either way.
  if (::close(fd) < 0 && errno != EINTR) throw ParallelPortError(FailureReason(name_, errno));
}

}  // namespace printdesk
