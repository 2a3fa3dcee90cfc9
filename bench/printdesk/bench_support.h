#pragma once
// What the console's benchmarks share: a pseudo-terminal to write into, and
// the process's clocks and memory figures.

#include <chrono>
#include <string>

namespace printdesk::bench {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& devicePath() const { return devicePath_; }
  int readingSide() const { return master_; }
  // Raw and open for writing, for the plain write() baseline.
  int openWritingSide() const;

 private:
  int master_ = -1;
  int keepOpen_ = -1;
  std::string devicePath_;
};

// Reads and discards `count` bytes from `fd`.
void Drain(int fd, std::size_t count);

double ProcessCpuSeconds();
// Peak and current resident memory, in KiB.
long PeakResidentKiB();
long ResidentKiB();

// Runs the Qt event loop for `duration`.
void RunEventLoopFor(std::chrono::milliseconds duration);

}  // namespace printdesk::bench
