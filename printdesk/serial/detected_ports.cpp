/*
 * Resolves COM1 to COM4 afresh on each call, then filters Qt's port list by exact text against
 * those devices and the names already kept.
 */
#include "printdesk/serial/detected_ports.h"

#include <QSerialPortInfo>

#include "printdesk/serial/port_names.h"

namespace printdesk {

QStringList DetectedSerialPorts() {
  QStringList offered;
  for (int n = 1; n <= 4; ++n) offered << SerialDeviceForPortName(QStringLiteral("COM%1").arg(n));
  QStringList found;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
    const QString name = port.portName();
#else
    const QString name = port.systemLocation();
#endif
    // An override may be spelled ttyUSB0 or /dev/ttyUSB0, so both forms are compared.
    if (!offered.contains(name) && !offered.contains(port.portName()) && !found.contains(name))
      found << name;
  }
  return found;
}

}  // namespace printdesk
