#include "bench_support.h"

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace printdesk::bench {

namespace {

void MakeRaw(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
}

long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  devicePath_ = ptsname(master_);
  keepOpen_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY);
  if (keepOpen_ < 0) throw std::runtime_error("cannot open " + devicePath_);
  MakeRaw(keepOpen_);
}

PseudoTerminal::~PseudoTerminal() {
  ::close(keepOpen_);
  ::close(master_);
}

int PseudoTerminal::openWritingSide() const {
  const int fd = ::open(devicePath_.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open " + devicePath_);
  MakeRaw(fd);
  return fd;
}

void Drain(int fd, std::size_t count) {
  char buffer[1 << 16];
  while (count > 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("reading the pseudo-terminal failed");
    count -= std::min(count, static_cast<std::size_t>(got));
  }
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long PeakResidentKiB() { return StatusKiB("VmHWM"); }
long ResidentKiB() { return StatusKiB("VmRSS"); }

void RunEventLoopFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace printdesk::bench
