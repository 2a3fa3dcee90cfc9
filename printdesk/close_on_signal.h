#pragma once
// Closes the console window, and ends the program, when a termination signal
// arrives (see CatchTerminationSignals): the same path as 退出.

class QWidget;

namespace printdesk {

// `signalFd` is CatchTerminationSignals()'s descriptor; nothing happens for
// -1. The watch lives as long as `window`.
void CloseOnTerminationSignal(QWidget* window, int signalFd);

}  // namespace printdesk
