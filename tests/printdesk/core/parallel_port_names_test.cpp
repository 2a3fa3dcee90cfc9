/*
 * Checks how a typed port name is sorted into a port, a network printer or a file path, and that a
 * network name also yields its host and port number.
 */
#include "printdesk/core/parallel_port_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace printdesk {
namespace {

TEST(ParallelPortNamesTest, NamesArePortsNetworkPrintersOrFiles) {
  struct Case {
    const char* name;
    ParallelTarget target;
    const char* host = "";  // for network printers
    // Host and port keep these defaults in rows that are not network printers, where they are not
    // compared.
    unsigned long port = 0;
  };
  // Brackets are needed around an IPv6 address and are stripped from the host; without them
  // "::1:9100" stays a path. An empty port after the colon means 9100. A number too long for an
  // integer comes back as 99999, which is still above 65535 and so still out of range.
  const Case cases[] = {
      {"LPT1", ParallelTarget::Lpt1},
      {"lpt2", ParallelTarget::Lpt2},
      {"LPT9", ParallelTarget::NoSuchPort},
      {"shop-printer:9100", ParallelTarget::NetworkPrinter, "shop-printer", 9100},
      {"192.168.1.50:9101", ParallelTarget::NetworkPrinter, "192.168.1.50", 9101},
      {"printer.local:", ParallelTarget::NetworkPrinter, "printer.local", 9100},  // the raw port
      {"[::1]:9100", ParallelTarget::NetworkPrinter, "::1", 9100},
      {"[fe80::1%eth0]:", ParallelTarget::NetworkPrinter, "fe80::1%eth0", 9100},
      // Out of range, yet a network printer: the job fails instead of
      // writing a file named after the typo.
      {"printer:0", ParallelTarget::NetworkPrinter, "printer", 0},
      {"printer:123456789012345678901234", ParallelTarget::NetworkPrinter, "printer", 99999},
      // What stays a file (or a device, as Windows reads it).
      {"printer", ParallelTarget::FilePath},
      {"LPT1:", ParallelTarget::FilePath},
      {"lpt2:9100", ParallelTarget::FilePath},
      {"PRN:", ParallelTarget::FilePath},
      {"com1:9100", ParallelTarget::FilePath},
      {"C:9100", ParallelTarget::FilePath},
      {"C:\\receipts\\out.prn", ParallelTarget::FilePath},
      {"/tmp/out:9100", ParallelTarget::FilePath},
      {"printer:9100x", ParallelTarget::FilePath},
      {"::1:9100", ParallelTarget::FilePath},
      {"[printer]:9100", ParallelTarget::FilePath},
      {":9100", ParallelTarget::FilePath},
      {"收据:9100", ParallelTarget::FilePath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyParallelName(c.name), c.target);
    const std::optional<NetworkPrinterAddress> address = NetworkPrinterAddressOf(c.name);
    // Ties the two functions together: an address exists exactly when the name is classified as a
    // network printer. A failed ASSERT leaves the whole test, so later rows are then not run.
    ASSERT_EQ(address.has_value(), c.target == ParallelTarget::NetworkPrinter);
    if (!address) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

}  // namespace
}  // namespace printdesk
