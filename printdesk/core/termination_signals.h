#pragma once
// The signals that end a session's programs (SIGTERM at logout or shutdown,
// SIGINT for Ctrl+C, SIGHUP when the terminal goes) must end the console as
// its 退出 button does, closing the serial port and so releasing the port's
// lock file, instead of killing it where it stands.

namespace printdesk {

// Called once at start, before any thread. From then on those signals no
// longer end the process; each arrival makes the returned descriptor
// readable (one byte a signal), for the window to close itself. -1 where
// there are no such signals (Windows, where the session's end reaches the
// window as a close).
int CatchTerminationSignals();

// Reads what has arrived on that descriptor, so that it is quiet again.
void TakeTerminationSignals(int signalFd);

}  // namespace printdesk
