#include <windows.h>

#include "jet/os/terminal.h"

namespace jet {

// A console handle has a console mode; a pipe, a file or the NUL device has
// none (_isatty would take NUL for a terminal).
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace jet
