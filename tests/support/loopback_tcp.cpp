/*
 * Gives tests TCP peers on the loopback interface: a plain listener, a recorder of what each
 * connection sends, a port that refuses connections and one that leaves them unanswered. Each
 * binds to a port the kernel picks, so tests need no fixed number. The recorder accepts and reads
 * on its own thread and shares its results with the test under a mutex.
 */
#include "tests/support/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

// Reads errno, so it must be called before another system call can change it.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Binds `fd` to a free loopback port and returns "127.0.0.1:PORT".
std::string BindLoopback(int fd) {
  // Port 0 asks the kernel for a free one; getsockname() then tells which it was.
  const sockaddr_in any = Loopback(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) throw SystemError("bind");
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  return "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
}

}  // namespace

TcpListener::TcpListener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw SystemError("socket");
  address_ = BindLoopback(fd_);
  if (::listen(fd_, backlog) != 0) throw SystemError("listen");
}

TcpListener::~TcpListener() { ::close(fd_); }

// Returns -1 on a timeout as well as on an error. The caller owns the descriptor and has to close
// it.
int TcpListener::accept(std::chrono::milliseconds timeout) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

TcpRecorder::TcpRecorder()
    : reader_([this](std::stop_token stop) {
        // Serves one connection at a time. The 20 ms waits bound how long a stop request goes
        // unnoticed, both between connections and during an idle one.
        while (!stop.stop_requested()) {
          const int connection = listener_.accept(std::chrono::milliseconds(20));
          if (connection < 0) continue;
          Job job;
          char buffer[65536];
          for (;;) {
            pollfd ready{connection, POLLIN, 0};
            if (::poll(&ready, 1, 20) == 0) {
              if (stop.stop_requested()) break;
              continue;
            }
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
              // Zero bytes mean that the peer closed in order; an error such as a reset is marked
              // in the job.
              job.reset = got < 0;
              break;
            }
            job.bytes.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard lock(mutex_);
            current_ = job.bytes.size();
            received_ += static_cast<std::size_t>(got);
          }
          ::close(connection);
          std::lock_guard lock(mutex_);
          current_ = 0;
          ended_.push_back(std::move(job));
          changed_.notify_all();
        }
      }) {}

TcpRecorder::~TcpRecorder() {
  // The stop request has to come first, or join() would wait for a loop that does not end.
  reader_.request_stop();
  reader_.join();
}

std::vector<TcpRecorder::Job> TcpRecorder::jobs(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // On a timeout the list may hold fewer jobs than asked for, and it may also hold more.
  changed_.wait_for(lock, timeout, [&] { return ended_.size() >= count; });
  return ended_;
}

std::size_t TcpRecorder::bytesReceived() const {
  std::lock_guard lock(mutex_);
  return received_;
}

RefusingTcpPort::RefusingTcpPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw SystemError("socket");
  // Bound but never listening: connects are refused, and no other program is given the port
  // meanwhile.
  address_ = BindLoopback(fd_);
}

RefusingTcpPort::~RefusingTcpPort() { ::close(fd_); }

SilentTcpPort::SilentTcpPort() {
  const std::string port = address().substr(address().rfind(':') + 1);
  const sockaddr_in target = Loopback(static_cast<std::uint16_t>(std::stoi(port)));
  // Connect until one connect stays unanswered: the queue is then full.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) throw SystemError("socket");
    fillers_.push_back(filler);
    if (::connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) continue;
    if (errno != EINPROGRESS) throw SystemError("connect");
    pollfd ready{filler, POLLOUT, 0};
    // A socket that becomes writable has its answer and takes a place in the queue; 300 ms of
    // silence mean no place is left. The fillers stay open to keep it so.
    if (::poll(&ready, 1, 300) == 0) return;
  }
  throw std::runtime_error("the listener's queue never filled");
}

SilentTcpPort::~SilentTcpPort() {
  for (int filler : fillers_) ::close(filler);
}

}  // namespace test_support
