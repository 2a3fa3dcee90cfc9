/*
 * Sorts a port name by its spelling alone, without touching a file or the network.
 * ClassifyParallelName tries "LPT" with digits first, then whether NetworkPrinterAddressOf can
 * parse the text, and takes whatever is left as a file path. The parser splits host from port and
 * checks the form of each, but leaves the port's range to its user.
 */
#include "printdesk/core/parallel_port_names.h"

#include <algorithm>
#include <array>

namespace printdesk {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only text is folded to capitals, so prefix must already be in capitals or it never matches.
bool StartsCaseBlind(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != prefix[i]) return false;
  return true;
}

bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

// CON, PRN, AUX, NUL, COMn and LPTn: with a colon Windows opens the device,
// so "LPT1:" must never mean a host called LPT1.
bool IsWindowsDeviceName(std::string_view name) {
  constexpr std::array<std::string_view, 4> kFixed{"CON", "PRN", "AUX", "NUL"};
  for (std::string_view fixed : kFixed)
    if (name.size() == fixed.size() && StartsCaseBlind(name, fixed)) return true;
  // The size test demands at least one digit, since AllDigits is true for empty text: "com12" is a
  // device, "COM" alone is not.
  for (std::string_view numbered : {std::string_view("COM"), std::string_view("LPT")})
    if (name.size() > numbered.size() && StartsCaseBlind(name, numbered) &&
        AllDigits(name.substr(numbered.size())))
      return true;
  return false;
}

bool IsHostNameOrIpv4(std::string_view host) {
  return host.size() > 1 && !IsWindowsDeviceName(host) &&
         std::all_of(host.begin(), host.end(), [](char c) {
           return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_';
         });
}

// Hex digits, colons and dots, and after a '%' the zone (an interface name).
bool IsIpv6(std::string_view host) {
  // Without a '%' zone is npos and substr keeps the whole host. "fe80::1%eth0" splits into
  // "fe80::1" and "eth0".
  const std::size_t zone = host.find('%');
  const std::string_view address = host.substr(0, zone);
  if (address.find(':') == std::string_view::npos) return false;
  if (!std::all_of(address.begin(), address.end(), [](char c) {
        return IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'F') || c == ':' || c == '.';
      }))
    return false;
  if (zone == std::string_view::npos) return true;
  const std::string_view interface = host.substr(zone + 1);
  return !interface.empty() && std::all_of(interface.begin(), interface.end(), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_';
  });
}

unsigned long PortNumber(std::string_view digits) {
  if (digits.empty()) return kRawPrintingPort;
  // Saturates: a port of many digits is out of range, not a small number.
  unsigned long value = 0;
  // The cap is above 65535, so an oversized port stays out of range: "655360" goes from 65536 to
  // 99999. It also keeps the next multiplication from overflowing. The digits must have been
  // checked by the caller.
  for (char c : digits) value = std::min(value * 10 + static_cast<unsigned long>(c - '0'), 99999ul);
  return value;
}

}  // namespace

ParallelTarget ClassifyParallelName(std::string_view name) {
  constexpr std::string_view kPrefix = "LPT";
  if (name.size() > kPrefix.size() && StartsCaseBlind(name, kPrefix) && AllDigits(name.substr(kPrefix.size()))) {
    const std::string_view digits = name.substr(kPrefix.size());
    if (digits == "1") return ParallelTarget::Lpt1;
    if (digits == "2") return ParallelTarget::Lpt2;
    return ParallelTarget::NoSuchPort;
  }
  if (NetworkPrinterAddressOf(name)) return ParallelTarget::NetworkPrinter;
  return ParallelTarget::FilePath;
}

std::optional<NetworkPrinterAddress> NetworkPrinterAddressOf(std::string_view name) {
  // The last colon, so that those inside an IPv6 address stay with the host: "[::1]:9100" gives
  // "[::1]" and "9100". A bare "[::1]" leaves "1]" as the port and is rejected below.
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port = name.substr(colon + 1);
  if (!AllDigits(port)) return std::nullopt;
  std::string_view host = name.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsIpv6(host)) return std::nullopt;
  } else if (!IsHostNameOrIpv4(host)) {
    return std::nullopt;
  }
  return NetworkPrinterAddress{std::string(host), PortNumber(port)};
}

}  // namespace printdesk
