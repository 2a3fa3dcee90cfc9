/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, so that ordinary code can react to them.
 * The handler writes to one end; the caller watches the returned end and empties it.
 */
#include "printdesk/core/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace printdesk {

namespace {

int g_writeEnd = -1;

void Notify(int) {
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe already says that a signal came.
  [[maybe_unused]] const ssize_t ignored = ::write(g_writeEnd, &byte, 1);
  // The interrupted code may not have read its own errno yet.
  errno = saved;
}

}  // namespace

int CatchTerminationSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  // Set before the handlers are installed, as a signal may arrive at once.
  g_writeEnd = ends[1];
  struct sigaction notify {};
  notify.sa_handler = Notify;
  sigemptyset(&notify.sa_mask);
  notify.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &notify, nullptr);
  return ends[0];
}

void TakeTerminationSignals(int signalFd) {
  char bytes[64];
  // Ends when the non-blocking pipe is empty; a blocking one would hang here.
  while (::read(signalFd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace printdesk
