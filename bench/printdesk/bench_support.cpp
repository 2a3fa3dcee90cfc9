/*
 * Reads the process's CPU clock and its memory figures from /proc/self/status, and runs a local Qt
 * event loop that a single-shot timer ends.
 */
#include "bench_support.h"

#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <fstream>

namespace printdesk::bench {

namespace {

long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // For "VmRSS:    1234 kB", stol skips the blanks and stops before the unit, giving 1234.
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace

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
