#include "printdesk/core/tcp_printer_port.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "printdesk/core/detached_call.h"
#include "printdesk/core/failure_reason.h"

namespace printdesk {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the printer lasts before it looks for a stop.
constexpr long kWaitSliceMs = 50;
// A small send buffer: a line the status calls sent has nearly reached the
// printer, and a stop leaves little behind to drop.
constexpr int kSendBufferBytes = 4096;

SOCKET AsSocket(std::intptr_t value) { return static_cast<SOCKET>(value); }

// Winsock is started once for the life of the program; it is never stopped,
// as a lookup left to finish alone may still use it.
int StartWinsock() {
  static const int error = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return error;
}

struct Lookup {
  addrinfo* addresses = nullptr;
  int error = 0;  // getaddrinfo's, a Winsock error code; 0 when found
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
  return lookup;
}

long MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left < kWaitSliceMs ? static_cast<long>(left) : kWaitSliceMs;
}

// Waits up to `milliseconds` until `socket` may be written to or has failed
// (a refused connect is reported in the exception set). Returns select's
// count, or SOCKET_ERROR.
int WaitWritable(SOCKET socket, long milliseconds) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval wait{0, milliseconds * 1000};
  return select(0, nullptr, &writable, &failed, &wait);
}

enum class Attempt { Connected, Failed, Stopped };

Attempt FinishConnect(SOCKET socket, Clock::time_point deadline, const std::stop_token& stop, int& error) {
  for (;;) {
    if (stop.stop_requested()) return Attempt::Stopped;
    const long wait = MillisecondsUntil(deadline);
    if (wait == 0) {
      error = WSAETIMEDOUT;
      return Attempt::Failed;
    }
    const int ready = WaitWritable(socket, wait);
    if (ready == SOCKET_ERROR) {
      error = WSAGetLastError();
      return Attempt::Failed;
    }
    if (ready == 0) continue;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
      error = WSAGetLastError();
    return error == 0 ? Attempt::Connected : Attempt::Failed;
  }
}

// Drops what is still queued for the printer: a reset instead of an orderly
// end.
void Reset(SOCKET socket) {
  const linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  closesocket(socket);
}

}  // namespace

TcpPrinterPort::~TcpPrinterPort() {
  if (isOpen()) Reset(AsSocket(socket_));
}

bool TcpPrinterPort::connect(const NetworkPrinterAddress& address, const std::string& name,
                             std::chrono::milliseconds timeout, std::stop_token stop) {
  if (isOpen()) throw ParallelPortError("network printer already connected: " + name_);
  if (const int error = StartWinsock()) throw ParallelPortError(FailureReason(name, error));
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
    if (!named) throw ParallelPortError(FailureReason(name, WSAETIMEDOUT));
    lookup = *named;
  }
  if (lookup->error != 0) throw ParallelPortError(FailureReason(name, lookup->error));

  int error = WSAETIMEDOUT;
  for (const addrinfo* candidate = lookup->addresses; candidate; candidate = candidate->ai_next) {
    // Not inherited: a program the console starts must not hold the printer.
    const SOCKET socket = WSASocketW(candidate->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&kSendBufferBytes),
               sizeof kSendBufferBytes);
    Attempt attempt = Attempt::Connected;
    if (::connect(socket, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) == SOCKET_ERROR) {
      error = WSAGetLastError();
      attempt = error == WSAEWOULDBLOCK ? FinishConnect(socket, deadline, stop, error) : Attempt::Failed;
    }
    if (attempt == Attempt::Connected) {
      socket_ = static_cast<std::intptr_t>(socket);
      name_ = name;
      return true;
    }
    closesocket(socket);
    if (attempt == Attempt::Stopped) return false;
    if (Clock::now() >= deadline) break;
  }
  throw ParallelPortError(FailureReason(name, error));
}

bool TcpPrinterPort::write(const Payload& bytes, std::stop_token stop) {
  if (!isOpen()) throw ParallelPortError("network printer not connected");
  const SOCKET socket = AsSocket(socket_);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (stop.stop_requested()) return false;
    const int piece = left > 65536 ? 65536 : static_cast<int>(left);
    const int sent = send(socket, data, piece, 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) throw ParallelPortError(FailureReason(name_, error));
      if (WaitWritable(socket, kWaitSliceMs) == SOCKET_ERROR)
        throw ParallelPortError(FailureReason(name_, WSAGetLastError()));
      continue;
    }
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return true;
}

void TcpPrinterPort::close() {
  if (!isOpen()) return;
  const SOCKET socket = AsSocket(socket_);
  socket_ = kClosed;
  // The end of the job follows the last byte. Whatever the printer said
  // meanwhile (status bytes) is read first: closing a socket with unread
  // bytes resets the connection, and the printer could drop the job's end.
  if (shutdown(socket, SD_SEND) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    Reset(socket);
    throw ParallelPortError(FailureReason(name_, error));
  }
  char discard[512];
  for (int reads = 0; reads < 64 && recv(socket, discard, sizeof discard, 0) > 0; ++reads) {
  }
  closesocket(socket);
}

}  // namespace printdesk
