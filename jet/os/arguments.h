// The program's command-line arguments as UTF-8, the encoding every file
// name in the engine is taken in.
#pragma once

#include <string>
#include <vector>

namespace jet {

// The arguments after the program's name. On Windows they are taken from
// the UTF-16 command line rather than from `argv`, whose narrow strings are
// in the system's ANSI code page (936 on a Chinese Windows), so a database
// path in Chinese reaches the engine whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace jet
