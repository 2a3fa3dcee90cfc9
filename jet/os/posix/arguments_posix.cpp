/*
 * Copies the arguments byte for byte, with no conversion.
 */
#include "jet/os/arguments.h"

namespace jet {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0 nothing is skipped, lest the range run backwards.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace jet
