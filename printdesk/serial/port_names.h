#pragma once
// Which device stands behind a serial port name typed or picked in the window.

#include <QString>

namespace printdesk {

// "COM1".."COM4", in any letter case, are the machine's first four serial ports: /dev/ttyS0..3 on
// Linux, \\.\COMn on Windows. PRINTDESK_COM1..PRINTDESK_COM4 put another
// device behind the name (a USB adapter, a pseudo-terminal). Any other text
// is the device as typed.
QString SerialDeviceForPortName(const QString& portName);

}  // namespace printdesk
