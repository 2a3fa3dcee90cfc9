// Network printers on this machine's loopback for the tests: a printer that
// records every job's bytes, a port that refuses, and one that never answers.
// Unix only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A listening socket on 127.0.0.1 at a free port.
class TcpListener {
 public:
  explicit TcpListener(int backlog = 8);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // "127.0.0.1:PORT", as the operator types it.
  const std::string& address() const { return address_; }
  // The next connection (blocking descriptor, the caller closes it), or -1
  // when none comes within `timeout`.
  int accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A network printer that takes every job as fast as it comes, one connection
// after another, and remembers each job's bytes and how it ended.
class TcpRecorder {
 public:
  struct Job {
    std::string bytes;
    bool reset = false;  // ended by a reset rather than an orderly close
  };

  TcpRecorder();
  ~TcpRecorder();

  const std::string& address() const { return listener_.address(); }
  // The jobs that have ended so far, waiting up to `timeout` for `count`.
  std::vector<Job> jobs(std::size_t count = 0, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Bytes of the jobs that ended and of the one under way.
  std::size_t bytesReceived() const;

 private:
  TcpListener listener_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Job> ended_;
  std::size_t current_ = 0;
  std::size_t received_ = 0;
  std::jthread reader_;
};

// A port where nothing listens: a connect is refused at once. The port stays
// bound, so no other program takes it meanwhile.
class RefusingTcpPort {
 public:
  RefusingTcpPort();
  ~RefusingTcpPort();
  RefusingTcpPort(const RefusingTcpPort&) = delete;
  RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A host that does not answer, made on the loopback: a listener that never
// accepts, its queue filled by connections of its own. The system then
// drops every further connect request unanswered, as a switched-off printer
// would, so a connect waits until it gives up.
class SilentTcpPort {
 public:
  SilentTcpPort();
  ~SilentTcpPort();
  SilentTcpPort(const SilentTcpPort&) = delete;
  SilentTcpPort& operator=(const SilentTcpPort&) = delete;
  const std::string& address() const { return listener_.address(); }

 private:
  TcpListener listener_{0};
  std::vector<int> fillers_;
};

}  // namespace test_support
