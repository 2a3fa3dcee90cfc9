/*
 * Asks isatty, which returns 1 only for a terminal.
 */
#include <unistd.h>

#include "jet/os/terminal.h"

namespace jet {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace jet
