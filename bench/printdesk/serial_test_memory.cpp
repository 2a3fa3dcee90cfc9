// Peak memory of a serial continuous test that runs into a printer slower
// than itself: a reader taking 960 bytes a second (9600 baud) for a minute.
// Goal: bounded, within a few MiB of the idle window.

#include <QApplication>
#include <QComboBox>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_support.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/unit1.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"

using namespace std::chrono_literals;
using printdesk::bench::PeakResidentKiB;
using printdesk::bench::ResidentKiB;
using printdesk::bench::RunEventLoopFor;

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed; a platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  printdesk::bench::PseudoTerminal printer;
  qputenv("PRINTDESK_COM1", printer.devicePath().c_str());

  // Written by the main thread and read by the reader thread, hence atomic.
  std::atomic<bool> reading{true};
  std::thread slowReader([&] {
    char buffer[96];
    while (reading) {
      // The 100 ms timeout lets the loop notice that reading has turned false even when no bytes
      // arrive.
      pollfd ready{printer.readingSide(), POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) (void)::read(printer.readingSide(), buffer, sizeof buffer);
      // At most 96 bytes are taken per 100 ms pause, so the reader cannot exceed 96 * 10 = 960
      // bytes a second.
      std::this_thread::sleep_for(100ms);
    }
  });

  printdesk::TForm1 window;
  window.Edit1->setEditText(QString(100, QLatin1Char('x')));
  window.SpinEdit1->setValue(999999);
  window.SpinEdit2->setValue(1);
  RunEventLoopFor(1s);
  // VmHWM never falls as memory is released, so the idle figure has to be taken before the test
  // starts.
  const long idlePeak = PeakResidentKiB();

  window.BitBtn7->click();
  std::size_t mostQueued = 0;
  for (int s = 0; s < seconds; ++s) {
    RunEventLoopFor(1s);
    // Sampled once a second, between runs of the event loop; a shorter spike in the queue can go
    // unseen.
    mostQueued = std::max(mostQueued, window.Comm1->queuedBytes());
  }
  const long runPeak = PeakResidentKiB();
  const long runNow = ResidentKiB();
  window.BitBtn7->click();
  RunEventLoopFor(500ms);
  // The reader keeps draining through the 500 ms after the second click. It must be joined before
  // main returns, as destroying a joinable std::thread terminates the process.
  reading = false;
  slowReader.join();

  std::printf("serial test into a 960 B/s reader for %d s\n", seconds);
  std::printf("peak resident, idle window: %ld KiB\n", idlePeak);
  std::printf("peak resident, test running: %ld KiB (now %ld KiB)\n", runPeak, runNow);
  std::printf("growth: %.2f MiB (goal: bounded, within a few MiB)\n", (runPeak - idlePeak) / 1024.0);
  std::printf("most bytes queued for the line: %zu\n", mostQueued);
  return 0;
}
