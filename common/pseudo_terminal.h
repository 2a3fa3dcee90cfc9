// PseudoTerminal: a pseudo-terminal standing in for a serial port (Unix only).
// Whoever is handed devicePath() opens it as a port; the owner reads and
// writes the other side through master().
#pragma once

#include <string>

namespace common {

class PseudoTerminal {
 public:
  // Opens the master side with O_RDWR | O_NOCTTY and `masterFlags` (such as
  // O_NONBLOCK, O_CLOEXEC), and holds the device open ourselves, set raw: no
  // line-feed translation whoever opens it, settings that last between their
  // opens, and no hang-up when they close. Throws std::runtime_error naming
  // the step that failed and the system's reason.
  explicit PseudoTerminal(int masterFlags = 0);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  // The device, e.g. /dev/pts/3.
  const std::string& devicePath() const { return devicePath_; }
  // Closes the master side early, so that writes to the device fail.
  void CloseMaster();

 private:
  int master_ = -1;
  int keepOpen_ = -1;
  std::string devicePath_;
};

// Sets a terminal raw (cfmakeraw): bytes pass unchanged both ways.
void MakeRaw(int fd);

}  // namespace common
