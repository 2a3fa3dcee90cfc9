/*
 * Creates a pseudo-terminal in a fixed order: open the master, unlock the device, learn its name,
 * then open it and set it raw. A constructor that throws gets no destructor call, so each failing
 * step after the first closes the master itself.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/pseudo_terminal.h"

namespace common {
namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal(int masterFlags) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | masterFlags);
  if (master_ < 0) throw SystemError("cannot create a pseudo-terminal");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // The message is built before close(), which may overwrite errno.
    const auto error = SystemError("cannot unlock the pseudo-terminal");
    ::close(master_);
    throw error;
  }
  char name[256];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    const auto error = SystemError("cannot name the pseudo-terminal");
    ::close(master_);
    throw error;
  }
  devicePath_ = name;
  keepOpen_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keepOpen_ < 0) {
    const auto error = SystemError("cannot open " + devicePath_);
    ::close(master_);
    throw error;
  }
  MakeRaw(keepOpen_);
}

PseudoTerminal::~PseudoTerminal() {
  ::close(keepOpen_);
  CloseMaster();
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // Marks the master closed, so the destructor after an early CloseMaster() does not close a
  // descriptor number that may since belong to another file.
  master_ = -1;
}

void MakeRaw(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace common
