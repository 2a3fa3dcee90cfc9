/*
 * Finds no USB printers: the list is always empty here.
 */
#include "printdesk/core/usb_printers.h"

namespace printdesk {

std::vector<std::string> DetectedUsbPrinters() { return {}; }

}  // namespace printdesk
