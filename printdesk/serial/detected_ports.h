#pragma once
// The serial ports the machine has beyond the four the console offers, for
// the port list.

#include <QStringList>

namespace printdesk {

// Each port not already behind COM1..COM4 (see port_names.h), once: by its
// COMn name on Windows, by its device path elsewhere, in the order the
// system lists them.
QStringList DetectedSerialPorts();

}  // namespace printdesk
