/*
 * Sets SIGPIPE to ignored for the whole process, without keeping the previous disposition.
 */
#include "printdesk/core/broken_pipe.h"

#include <csignal>

namespace printdesk {

void IgnoreBrokenPipeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace printdesk
