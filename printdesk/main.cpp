// The printer test console: one window, which opens the serial link as it is
// created and closes it as it closes; the program ends with it.

#include <QApplication>

#include "printdesk/unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("printdesk"));
  printdesk::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
