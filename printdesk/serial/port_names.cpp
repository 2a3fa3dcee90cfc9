/*
 * Maps the four offered names to devices, preferring an environment override to the platform's
 * default, and returns other text unchanged.
 */
#include "printdesk/serial/port_names.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QtGlobal>

namespace printdesk {

QString SerialDeviceForPortName(const QString& portName) {
  // Case-blind, as port names are on Windows: "com1" is COM1.
  static const QRegularExpression kOfferedPort(QStringLiteral("^COM([1-4])$"),
                                               QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = kOfferedPort.match(portName);
  // COM5 and COM10 also take this way out, since the pattern allows one digit from 1 to 4.
  if (!match.hasMatch()) return portName;

  const QString number = match.captured(1);
  const QByteArray variable = "PRINTDESK_COM" + number.toLatin1();
  const QString override = qEnvironmentVariable(variable.constData());
  // A variable set to empty text counts as unset.
  if (!override.isEmpty()) return override;
#ifdef Q_OS_WIN
  return QStringLiteral("\\\\.\\COM") + number;
#else
  // ttyS numbers start at 0, so COM3 becomes /dev/ttyS2.
  return QStringLiteral("/dev/ttyS") + QString::number(number.toInt() - 1);
#endif
}

}  // namespace printdesk
