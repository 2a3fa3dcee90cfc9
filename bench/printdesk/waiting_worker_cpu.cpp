// The CPU time the process uses while a continuous test waits out its
// interval, against the same window with no test running. Goal: the worker's
// share under 1% of a core.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "bench_support.h"
#include "printdesk/unit1.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"

using namespace std::chrono_literals;
using printdesk::bench::ProcessCpuSeconds;
using printdesk::bench::RunEventLoopFor;

namespace {

double CpuShareOver(std::chrono::milliseconds span) {
  const double before = ProcessCpuSeconds();
  RunEventLoopFor(span);
  return (ProcessCpuSeconds() - before) / std::chrono::duration<double>(span).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir dir;
  printdesk::TForm1 window;
  window.ComboBox3->setEditText(dir.filePath("lpt.out"));
  window.SpinEdit1->setValue(2);
  window.SpinEdit2->setValue(60);
  RunEventLoopFor(500ms);

  const double idle = CpuShareOver(5s);
  window.BitBtn6->click();  // the parallel test: one cycle, then a 60 s wait
  RunEventLoopFor(500ms);
  if (!QFile::exists(dir.filePath("lpt.out"))) {
    std::puts("the test did not run its first cycle");
    return 1;
  }
  const double waiting = CpuShareOver(5s);
  window.BitBtn6->click();
  RunEventLoopFor(300ms);

  std::printf("window idle:               %.3f%% of a core\n", idle * 100);
  std::printf("window with a waiting test: %.3f%% of a core\n", waiting * 100);
  std::printf("the waiting worker's share: %.3f%% of a core (goal < 1%%)\n", (waiting - idle) * 100);
  return 0;
}
