#pragma once
// A pseudo-terminal standing in for a serial port: the console opens the
// device path, the test reads what arrives on the other side.

#include <chrono>
#include <cstddef>
#include <string>

namespace printdesk::testing {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The device the console opens, e.g. /dev/pts/3.
  const std::string& devicePath() const { return devicePath_; }

  // Reads until `count` bytes have arrived or `timeout` passes.
  std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Returns what has arrived as soon as anything has, or nothing after `timeout`.
  std::string readSome(std::chrono::milliseconds timeout);
  // Reads until nothing more arrives for `quiet`.
  std::string readUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  // Hangs up the reading side, so that writes to the device fail.
  void hangUp();

 private:
  int master_ = -1;
  int keepOpen_ = -1;  // holds the device so its settings persist between opens
  std::string devicePath_;
};

}  // namespace printdesk::testing
