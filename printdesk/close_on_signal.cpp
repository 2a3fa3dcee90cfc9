#include "printdesk/close_on_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "printdesk/core/termination_signals.h"

namespace printdesk {

void CloseOnTerminationSignal(QWidget* window, int signalFd) {
  if (signalFd < 0) return;
  auto* notifier = new QSocketNotifier(signalFd, QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier, signalFd] {
    TakeTerminationSignals(signalFd);
    notifier->setEnabled(false);
    window->close();
    // A message box left open (the speed error) would keep the program
    // running after its window has closed.
    QCoreApplication::quit();
  });
}

}  // namespace printdesk
