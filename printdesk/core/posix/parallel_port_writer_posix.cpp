#include "printdesk/core/parallel_port_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <strings.h>
#include <unistd.h>

namespace printdesk {

namespace {

std::string Describe(const std::string& what, const std::string& name, int error) {
  return what + " " + name + ": " + std::strerror(error);
}

// The device behind a port name, or nothing when the name is a file path.
std::optional<std::string> PortDevice(const std::string& name) {
  struct Port { const char* name; const char* variable; const char* device; };
  static constexpr Port kPorts[] = {
      {"LPT1", "PRINTDESK_LPT1", "/dev/lp0"},
      {"LPT2", "PRINTDESK_LPT2", "/dev/lp1"},
  };
  for (const Port& port : kPorts) {
    // Port names are case-blind, as on Windows.
    if (strcasecmp(name.c_str(), port.name) != 0) continue;
    const char* override = std::getenv(port.variable);
    return std::string(override && *override ? override : port.device);
  }
  return std::nullopt;
}

}  // namespace

ParallelPortWriter::~ParallelPortWriter() {
  if (isOpen()) ::close(static_cast<int>(handle_));
}

void ParallelPortWriter::open(const std::string& utf8Name) {
  if (isOpen()) throw ParallelPortError("parallel port already open: " + name_);
  if (utf8Name.empty()) throw ParallelPortError("no parallel port named");

  // Opened non-blocking so that a pipe with no reader, or a printer port that
  // is switched off, fails at once instead of hanging the window; writes are
  // blocking again below.
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  std::string path;
  if (auto device = PortDevice(utf8Name)) {
    path = *device;  // never O_CREAT: a missing node must not become a file in /dev
  } else {
    path = utf8Name;
    flags |= O_CREAT | O_TRUNC;
  }

  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw ParallelPortError(Describe("cannot open", path, errno));

  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    int error = errno;
    ::close(fd);
    throw ParallelPortError(Describe("cannot set up", path, error));
  }
  handle_ = fd;
  name_ = path;
}

void ParallelPortWriter::write(const Payload& bytes) {
  if (!isOpen()) throw ParallelPortError("parallel port not open");
  const int fd = static_cast<int>(handle_);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ParallelPortError(Describe("cannot write to", name_, errno));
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
  if (::close(fd) < 0 && errno != EINTR)
    throw ParallelPortError(Describe("cannot close", name_, errno));
}

}  // namespace printdesk
