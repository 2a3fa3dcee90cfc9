/*
 * Creates a raw pseudo-terminal and reads its master side under time limits. The master is
 * non-blocking and each read polls first, so a silent device costs the caller a timeout, not a
 * hang. A second descriptor on the device stays open until destruction, so the terminal does not
 * hang up when the code under test closes it.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace printdesk::testing {

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  devicePath_ = ptsname(master_);
  keepOpen_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY);
  if (keepOpen_ < 0) throw std::runtime_error("cannot open " + devicePath_);
  // Raw from the start: no line-feed translation, whatever opens it.
  termios settings{};
  tcgetattr(keepOpen_, &settings);
  cfmakeraw(&settings);
  tcsetattr(keepOpen_, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() {
  if (keepOpen_ >= 0) ::close(keepOpen_);
  if (master_ >= 0) ::close(master_);
}

std::string PseudoTerminal::read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string received;
  // One deadline covers the whole call: bytes that trickle in do not extend it, whereas
  // readUntilQuiet starts its wait anew after each piece.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  while (received.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    // Capped at what is still missing, so surplus bytes stay for the next read.
    const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, count - received.size()));
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

std::string PseudoTerminal::readSome(std::chrono::milliseconds timeout) {
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return {};
  char buffer[65536];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

std::string PseudoTerminal::readUntilQuiet(std::chrono::milliseconds quiet) {
  std::string received;
  char buffer[65536];
  for (;;) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

void PseudoTerminal::hangUp() {
  ::close(master_);
  // Keeps the destructor from closing the number again, which may belong to another file by then.
  master_ = -1;
}

}  // namespace printdesk::testing
