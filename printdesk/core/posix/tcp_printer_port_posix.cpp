#include "printdesk/core/tcp_printer_port.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "printdesk/core/detached_call.h"
#include "printdesk/core/failure_reason.h"

namespace printdesk {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the printer lasts before it looks for a stop.
constexpr int kWaitSliceMs = 50;
// A small send buffer (the system's default grows to megabytes): a line the
// status calls sent has nearly reached the printer, and a stop leaves little
// behind to drop.
constexpr int kSendBufferBytes = 4096;

struct Lookup {
  addrinfo* addresses = nullptr;
  int error = 0;        // getaddrinfo's, 0 when found
  int systemError = 0;  // errno, for EAI_SYSTEM
  ~Lookup() {
    if (addresses) freeaddrinfo(addresses);
  }
};

std::shared_ptr<const Lookup> LookUp(const std::string& host, const std::string& port, bool numericOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  auto lookup = std::make_shared<Lookup>();
  lookup->error = getaddrinfo(host.c_str(), port.c_str(), &hints, &lookup->addresses);
  if (lookup->error == EAI_SYSTEM) lookup->systemError = errno;
  return lookup;
}

std::string LookupFailure(const std::string& name, const Lookup& lookup) {
  if (lookup.error == EAI_SYSTEM) return FailureReason(name, lookup.systemError);
  return name + ": " + gai_strerror(lookup.error);
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left < kWaitSliceMs ? static_cast<int>(left) : kWaitSliceMs;
}

// What a connect that is under way ends with.
enum class Attempt { Connected, Failed, Stopped };

// Waits for the connect under way on `fd`; `error` holds why it failed.
Attempt FinishConnect(int fd, Clock::time_point deadline, const std::stop_token& stop, int& error) {
  for (;;) {
    if (stop.stop_requested()) return Attempt::Stopped;
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) {
      error = ETIMEDOUT;
      return Attempt::Failed;
    }
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, wait);
    if (polled < 0 && errno != EINTR) {
      error = errno;
      return Attempt::Failed;
    }
    if (polled <= 0) continue;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    return error == 0 ? Attempt::Connected : Attempt::Failed;
  }
}

// Drops what is still queued for the printer: a reset instead of an orderly
// end.
void Reset(int fd) {
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
}

}  // namespace

TcpPrinterPort::~TcpPrinterPort() {
  if (isOpen()) Reset(static_cast<int>(socket_));
}

bool TcpPrinterPort::connect(const NetworkPrinterAddress& address, const std::string& name,
                             std::chrono::milliseconds timeout, std::stop_token stop) {
  if (isOpen()) throw ParallelPortError("network printer already connected: " + name_);
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::string port = std::to_string(address.port);

  // An address as written needs no name server; a name is looked up on a
  // thread of its own, since a name server that does not answer would hold
  // the job (and the window's close) far beyond the timeout.
  std::shared_ptr<const Lookup> lookup = LookUp(address.host, port, true);
  if (lookup->error == EAI_NONAME) {
    const std::optional<std::shared_ptr<const Lookup>> named = CallDetached<std::shared_ptr<const Lookup>>(
        [host = address.host, port] { return LookUp(host, port, false); }, deadline, stop);
    if (stop.stop_requested()) return false;
    if (!named) throw ParallelPortError(FailureReason(name, ETIMEDOUT));
    lookup = *named;
  }
  if (lookup->error != 0) throw ParallelPortError(LookupFailure(name, *lookup));

  int error = ETIMEDOUT;
  for (const addrinfo* candidate = lookup->addresses; candidate; candidate = candidate->ai_next) {
    const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    Attempt attempt = Attempt::Connected;
    if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) < 0) {
      // Interrupted, a non-blocking connect goes on as if it had just begun.
      error = errno;
      attempt = error == EINPROGRESS || error == EINTR ? FinishConnect(fd, deadline, stop, error)
                                                       : Attempt::Failed;
    }
    if (attempt == Attempt::Connected) {
      socket_ = fd;
      name_ = name;
      return true;
    }
    ::close(fd);
    if (attempt == Attempt::Stopped) return false;
    if (Clock::now() >= deadline) break;
  }
  throw ParallelPortError(FailureReason(name, error));
}

bool TcpPrinterPort::write(const Payload& bytes, std::stop_token stop) {
  if (!isOpen()) throw ParallelPortError("network printer not connected");
  const int fd = static_cast<int>(socket_);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (stop.stop_requested()) return false;
    // MSG_NOSIGNAL: a printer that has gone fails the job with EPIPE even
    // where SIGPIPE is not ignored.
    const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) throw ParallelPortError(FailureReason(name_, errno));
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, kWaitSliceMs) < 0 && errno != EINTR)
        throw ParallelPortError(FailureReason(name_, errno));
      continue;
    }
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return true;
}

void TcpPrinterPort::close() {
  if (!isOpen()) return;
  const int fd = static_cast<int>(socket_);
  socket_ = kClosed;
  // The end of the job follows the last byte. Whatever the printer said
  // meanwhile (status bytes) is read first: closing a socket with unread
  // bytes resets the connection, and the printer could drop the job's end.
  if (::shutdown(fd, SHUT_WR) < 0) {
    const int error = errno;
    Reset(fd);
    throw ParallelPortError(FailureReason(name_, error));
  }
  char discard[512];
  for (int reads = 0; reads < 64 && ::recv(fd, discard, sizeof discard, 0) > 0; ++reads) {
  }
  ::close(fd);
}

}  // namespace printdesk
