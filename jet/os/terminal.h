// Whether standard error is a terminal that a person watches, so that a
// program may show a progress line there (never in a pipe or a file).
#pragma once

namespace jet {

bool StandardErrorIsTerminal();

}  // namespace jet
