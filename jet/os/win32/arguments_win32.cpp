/*
 * Splits the process's wide command line and returns it as UTF-8 without the program name, falling
 * back to argv when splitting fails.
 */
#include <windows.h>
#include <shellapi.h>

#include "common/utf.h"
#include "jet/os/arguments.h"

namespace jet {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // With argc 0 the range is empty, so nothing is skipped.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(common::WideToUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace jet
