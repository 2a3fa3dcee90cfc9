#pragma once
// Opens a parallel port (or a file standing in for one) for the length of one
// job, hands it each payload whole, and closes it again.

#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "printdesk/core/printer_commands.h"

namespace printdesk {

class ParallelPortError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// Names: "LPT1" and "LPT2" (in any letter case) are the printer ports. On
// Windows they are the devices of that name; on Linux /dev/lp0 and /dev/lp1,
// or whatever PRINTDESK_LPT1 / PRINTDESK_LPT2 name. A port device or FIFO is
// opened as it is, never created: a missing one is a failure. "LPT" with any
// other number is a port the machine does not have and fails without
// touching anything. Any other name, and an override naming a regular file or
// a missing path outside /dev, is an output file, created or emptied. Every
// failure raises ParallelPortError, whose text is the system's reason.
class ParallelPortWriter {
 public:
  ParallelPortWriter() = default;
  ~ParallelPortWriter();  // closes quietly: a job that failed reports once
  ParallelPortWriter(const ParallelPortWriter&) = delete;
  ParallelPortWriter& operator=(const ParallelPortWriter&) = delete;

  void open(const std::string& utf8Name);
  // Returns true once every byte has been handed to the device, false as
  // soon as `stop` is requested while the device makes the job wait (the
  // rest is not written).
  bool write(const Payload& bytes, std::stop_token stop = {});
  void close();
  bool isOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // file descriptor, or HANDLE on Windows
  std::string name_;
};

}  // namespace printdesk
