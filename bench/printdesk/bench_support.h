#pragma once
// What the console's benchmarks share: a pseudo-terminal to write into, and
// the process's clocks and memory figures.

#include <chrono>
#include <string>

#include "tests/support/pseudo_terminal.h"

namespace printdesk::bench {

// The console's serial port in the benchmarks, as in the tests.
using test_support::PseudoTerminal;

double ProcessCpuSeconds();
// Peak and current resident memory, in KiB.
long PeakResidentKiB();
long ResidentKiB();

// Runs the Qt event loop for `duration`.
void RunEventLoopFor(std::chrono::milliseconds duration);

}  // namespace printdesk::bench
