#pragma once
// Opens a parallel port (or a file or a network printer standing in for one)
// for the length of one job, hands it each payload whole, and closes it
// again.

#include <cstdint>
#include <stop_token>
#include <string>

#include "printdesk/core/parallel_port_error.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/core/tcp_printer_port.h"

namespace printdesk {

// Names: "LPT1" and "LPT2" (in any letter case) are the printer ports. On
// Windows they are the devices of that name; on Linux /dev/lp0 and /dev/lp1,
// or whatever PRINTDESK_LPT1 / PRINTDESK_LPT2 name. A port device or FIFO is
// opened as it is, never created: a missing one is a failure. "LPT" with any
// other number is a port the machine does not have and fails without
// touching anything. "HOST:PORT" is a network printer, reached over TCP
// within kPrinterConnectTimeout (see ClassifyParallelName). Any other name
// is a device or an output file, created or emptied; on Linux a missing path
// under /dev is a failure, never a new file, whether typed or named by an
// override. Every failure raises ParallelPortError, whose text is the
// system's reason.
class ParallelPortWriter {
 public:
  ParallelPortWriter() = default;
  ~ParallelPortWriter();  // closes quietly: a job that failed reports once
  ParallelPortWriter(const ParallelPortWriter&) = delete;
  ParallelPortWriter& operator=(const ParallelPortWriter&) = delete;

  // Returns true once open, false (and not open) when `stop` was requested
  // while a network printer was being reached.
  bool open(const std::string& utf8Name, std::stop_token stop = {});
  // Returns true once every byte has been handed to the device, false as
  // soon as `stop` is requested while the device makes the job wait (the
  // rest is not written).
  bool write(const Payload& bytes, std::stop_token stop = {});
  void close();
  bool isOpen() const { return handle_ != kClosed || network_.isOpen(); }

 private:
  // The port devices and files, one implementation per platform.
  void openDevice(const std::string& utf8Name);
  bool writeDevice(const Payload& bytes, std::stop_token stop);
  void closeDevice();

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // file descriptor, or HANDLE on Windows
  TcpPrinterPort network_;
  std::string name_;
};

}  // namespace printdesk
