// The printer test console: one window, which opens the serial link as it is
// created and closes it as it closes; the program ends with it.

#include <QApplication>

#include "printdesk/core/broken_pipe.h"
#include "printdesk/qt_translations.h"
#include "printdesk/unit1.h"

int main(int argc, char* argv[]) {
  printdesk::IgnoreBrokenPipeSignal();
  QApplication application(argc, argv);
  // No application display name: Qt would append it to the title bar, which
  // must read exactly the window's caption.
  const printdesk::QtTranslations translations;
  printdesk::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
