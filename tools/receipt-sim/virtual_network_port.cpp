/*
 * Plays a network printer over TCP: it resolves and binds an address, then serves connections one
 * after another. The caller polls fd() and calls read() when it is ready. A call to read() either
 * accepts a connection or drains the current one, and the state of connection_ decides which, so
 * that member also determines what is polled next. Sockets are non-blocking, so a read never
 * stalls the caller's other ports.
 */
#include "virtual_network_port.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace receipt {

namespace {

struct HostAndPort {
  std::string host;
  std::string port;
};

// Splits at the last colon, since an IPv6 host contains colons itself: "[::1]:9100" gives "[::1]"
// and "9100", and the brackets are then stripped because getaddrinfo() does not take them. "9100"
// alone gets the loopback host.
HostAndPort Split(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return {"127.0.0.1", address};
  std::string host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, address.substr(colon + 1)};
}

std::string Describe(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

// The system would take 99999 for 34463 (its low 16 bits).
bool IsPortNumber(const std::string& port) {
  // The order of the tests matters: at most five characters, all digits, means std::stoul can
  // neither throw nor overflow. "99999" gets as far as the comparison and fails there.
  return !port.empty() && port.size() <= 5 &&
         port.find_first_not_of("0123456789") == std::string::npos && std::stoul(port) <= 65535;
}

}  // namespace

VirtualNetworkPort::VirtualNetworkPort(const std::string& address) {
  const HostAndPort where = Split(address);
  if (!IsPortNumber(where.port))
    throw std::runtime_error("cannot listen on " + address + ": the port is a number from 0 to 65535");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found))
    throw std::runtime_error("cannot listen on " + address + ": " + gai_strerror(error));
  std::string failure = "no address";
  // A host may resolve to several addresses; the first that can be bound and listened on wins, and
  // failure keeps the reason of the latest one that could not.
  for (const addrinfo* candidate = found; candidate && listener_ < 0; candidate = candidate->ai_next) {
    const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    // A run started again at once may take the port its predecessor left.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, 8) == 0) {
      listener_ = fd;
    } else {
      // The message is taken before close(), which may change errno.
      failure = std::strerror(errno);
      ::close(fd);
    }
  }
  // Freed before the check below, so the list is released on the throwing path too.
  freeaddrinfo(found);
  if (listener_ < 0) throw std::runtime_error("cannot listen on " + address + ": " + failure);
  // Asks the socket itself, because with port 0 the system picks the port only at bind.
  // sockaddr_storage has room for either address family.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  address_ = Describe(reinterpret_cast<const sockaddr*>(&bound), length);
}

VirtualNetworkPort::~VirtualNetworkPort() {
  if (connection_ >= 0) ::close(connection_);
  ::close(listener_);
}

std::string VirtualNetworkPort::read() {
  if (connection_ < 0) {
    // Returns without reading: fd() now yields the connection, so the next poll reports its data.
    // If accepting fails, connection_ stays negative and the listener is polled again.
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return {};
  }
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // drained for now
    // The job has ended (or was reset by a stop): the next one may come.
    ::close(connection_);
    // Makes fd() return the listener again. Bytes gathered before the connection ended are still
    // returned below.
    connection_ = -1;
    break;
  }
  return received;
}

}  // namespace receipt
