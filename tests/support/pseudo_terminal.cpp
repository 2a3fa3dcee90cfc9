/*
 * Reads what a program under test writes to the pseudo-terminal device, and opens that device for
 * a test's own writes. The reading side is non-blocking, so each reading method waits in poll()
 * first. They differ in when they stop: at a byte count, after the first data, after a silence or,
 * in drain(), at the count or an exception.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace test_support {

PseudoTerminal::PseudoTerminal() : terminal_(O_NONBLOCK) {}

std::string PseudoTerminal::read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  while (received.size() < count) {
    // The time left is worked out anew each round, so bytes that trickle in cannot stretch the
    // wait past `timeout`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{readingSide(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    // Asking only for what is missing leaves later bytes for the next call: with 7 of 10 received,
    // at most 3 are read.
    const ssize_t got = ::read(readingSide(), buffer, std::min(sizeof buffer, count - received.size()));
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

std::string PseudoTerminal::readSome(std::chrono::milliseconds timeout) {
  pollfd ready{readingSide(), POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return {};
  char buffer[65536];
  const ssize_t got = ::read(readingSide(), buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

std::string PseudoTerminal::readUntilQuiet(std::chrono::milliseconds quiet) {
  std::string received;
  char buffer[65536];
  for (;;) {
    pollfd ready{readingSide(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t got = ::read(readingSide(), buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

void PseudoTerminal::drain(std::size_t count) {
  char buffer[1 << 16];
  while (count > 0) {
    pollfd ready{readingSide(), POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR)
      throw std::runtime_error("waiting on the pseudo-terminal failed");
    const ssize_t got = ::read(readingSide(), buffer, sizeof buffer);
    // An interrupted poll() gets here too, and the read may then find nothing; both cases wait
    // again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) throw std::runtime_error("reading the pseudo-terminal failed");
    // A read may bring more than is left, say 64 bytes for 10; the cap keeps the unsigned count
    // from wrapping.
    count -= std::min(count, static_cast<std::size_t>(got));
  }
}

int PseudoTerminal::openWritingSide() const {
  // O_NOCTTY keeps the device from becoming the test process's controlling terminal.
  const int fd = ::open(devicePath().c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open " + devicePath());
  common::MakeRaw(fd);
  return fd;
}

}  // namespace test_support
