#pragma once
// A network printer's raw printing port (JetDirect, "port 9100"): a TCP
// connection for the length of one job, whose bytes the printer prints as
// they come, as it would from its parallel port.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "printdesk/core/parallel_port_error.h"
#include "printdesk/core/parallel_port_names.h"
#include "printdesk/core/printer_commands.h"

namespace printdesk {

// A printer on the shop's network answers within milliseconds; one that has
// not within this is switched off, unplugged or not at that address.
inline constexpr std::chrono::milliseconds kPrinterConnectTimeout{5000};

// Every failure raises ParallelPortError, whose text is the name the port was
// opened by and the system's reason ("shop-printer:9100: Connection refused").
class TcpPrinterPort {
 public:
  TcpPrinterPort() = default;
  // A connection still open here belongs to a job that was stopped or
  // failed: it is reset, so the system drops what it still held for the
  // printer instead of sending it after the stop.
  ~TcpPrinterPort();
  TcpPrinterPort(const TcpPrinterPort&) = delete;
  TcpPrinterPort& operator=(const TcpPrinterPort&) = delete;

  // Looks the host up and connects, trying each of its addresses, all within
  // `timeout`. Returns false, unconnected, as soon as `stop` is requested.
  // `name` is what the operator wrote, for the failure texts.
  bool connect(const NetworkPrinterAddress& address, const std::string& name,
               std::chrono::milliseconds timeout, std::stop_token stop);
  // Returns true once every byte has been handed to the system, false as soon
  // as `stop` is requested while the printer makes the job wait.
  bool write(const Payload& bytes, std::stop_token stop);
  // Ends the job: what the system still holds goes to the printer, then the
  // connection closes.
  void close();
  bool isOpen() const { return socket_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t socket_ = kClosed;  // file descriptor, or SOCKET on Windows
  std::string name_;
};

}  // namespace printdesk
