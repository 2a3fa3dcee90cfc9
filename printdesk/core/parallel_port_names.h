#pragma once
// What a parallel port name typed or picked in the window stands for.

#include <optional>
#include <string>
#include <string_view>

namespace printdesk {

enum class ParallelTarget { Lpt1, Lpt2, NoSuchPort, NetworkPrinter, FilePath };

// "LPT" followed by digits, in any letter case, names a port, as it does on
// Windows; the console's machines have LPT1 and LPT2 only, so any other
// number ("LPT3", "lpt9", "LPT01") is a port they do not have, never a file
// to create. "HOST:PORT" is a network printer (see NetworkPrinterAddressOf).
// Every other text is a file path.
ParallelTarget ClassifyParallelName(std::string_view name);

// The raw printing port of network printers (JetDirect, "port 9100").
inline constexpr unsigned kRawPrintingPort = 9100;

struct NetworkPrinterAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  // As written, even out of range (0 or above 65535), so that a mistyped
  // port fails as such instead of becoming a file of that name.
  unsigned long port;
};

// "HOST:PORT" or "HOST:" (port 9100): HOST is a host name or IPv4 address
// (letters, digits, '.', '-', '_') or an IPv6 address in brackets
// ("[::1]:9100"); PORT is decimal. A HOST of one letter is a Windows drive
// ("C:9100"), and a Windows device name ("LPT1:", "PRN:") is that device, so
// neither is a network printer; nor is anything with a slash or a backslash.
// A bare host name cannot be told from a file name and stays a file.
std::optional<NetworkPrinterAddress> NetworkPrinterAddressOf(std::string_view name);

}  // namespace printdesk
