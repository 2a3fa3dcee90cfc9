/*
 * Does nothing, since Windows has no SIGPIPE to ignore.
 */
#include "printdesk/core/broken_pipe.h"

namespace printdesk {

void IgnoreBrokenPipeSignal() {}

}  // namespace printdesk
