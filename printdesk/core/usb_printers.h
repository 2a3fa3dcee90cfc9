#pragma once
// The USB printers a machine has, offered in the parallel port field after
// LPT1 and LPT2. Their paths are opened like any other device path.

#include <filesystem>
#include <string>
#include <vector>

namespace printdesk {

// The printer devices in `folder`: the entries named "lp" and a number, as
// the Linux USB printer driver names them in /dev/usb, in the order of their
// numbers (lp2 before lp10). A missing or unreadable folder has none.
std::vector<std::string> UsbPrinterDevices(const std::filesystem::path& folder);

// On Linux those of /dev/usb, or of the folder PRINTDESK_USB_PRINTERS names.
// None on Windows, which gives a USB printer no device name of this kind
// (it is reached through the spooler or a device-interface path).
std::vector<std::string> DetectedUsbPrinters();

}  // namespace printdesk
