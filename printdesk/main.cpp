// The printer test console: one window, which opens the serial link as it is
// created and closes it as it closes; the program ends with it, also when
// the session ends it with a signal.

#include <QApplication>

#include "printdesk/close_on_signal.h"
#include "printdesk/core/broken_pipe.h"
#include "printdesk/core/termination_signals.h"
#include "printdesk/qt_translations.h"
#include "printdesk/unit1.h"

int main(int argc, char* argv[]) {
  printdesk::IgnoreBrokenPipeSignal();
  const int terminationSignals = printdesk::CatchTerminationSignals();
  QApplication application(argc, argv);
  // No application display name: Qt would append it to the title bar, which
  // must read exactly the window's caption.
  const printdesk::QtTranslations translations;
  printdesk::TForm1 Form1;
  printdesk::CloseOnTerminationSignal(&Form1, terminationSignals);
  Form1.show();
  return QApplication::exec();
}
