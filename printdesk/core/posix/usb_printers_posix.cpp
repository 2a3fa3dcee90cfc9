/*
 * Lists the printers in /dev/usb unless PRINTDESK_USB_PRINTERS is set and not empty.
 */
#include "printdesk/core/usb_printers.h"

#include <cstdlib>

namespace printdesk {

std::vector<std::string> DetectedUsbPrinters() {
  const char* folder = std::getenv("PRINTDESK_USB_PRINTERS");
  return UsbPrinterDevices(folder && *folder ? folder : "/dev/usb");
}

}  // namespace printdesk
