#pragma once
// Opens a parallel port (or a file standing in for one) for the length of one
// job, hands it each payload whole, and closes it again.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "printdesk/core/printer_commands.h"

namespace printdesk {

class ParallelPortError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// Names: "LPT1" and "LPT2" are the printer ports. On Windows they are the
// devices of that name; on Linux they are /dev/lp0 and /dev/lp1, or whatever
// PRINTDESK_LPT1 / PRINTDESK_LPT2 name. A port device is never created, so a
// missing one is a failure. Any other name is a file path, created or
// emptied. Every failure raises ParallelPortError.
class ParallelPortWriter {
 public:
  ParallelPortWriter() = default;
  ~ParallelPortWriter();  // closes quietly: a job that failed reports once
  ParallelPortWriter(const ParallelPortWriter&) = delete;
  ParallelPortWriter& operator=(const ParallelPortWriter&) = delete;

  void open(const std::string& utf8Name);
  // Returns once every byte has been handed to the device.
  void write(const Payload& bytes);
  void close();
  bool isOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // file descriptor, or HANDLE on Windows
  std::string name_;
};

}  // namespace printdesk
