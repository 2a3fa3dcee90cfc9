// The parallel buttons: each job opens the port's device, writes, and closes
// it again; any failure on the way becomes one report naming the port.

#include <exception>

#include "printdesk/core/parallel_port_writer.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/unit1.h"

namespace printdesk {

namespace {

void WriteOnce(const QString& portName, const Payload& payload) {
  ParallelPortWriter port;  // closes on every path out
  port.open(portName.toStdString());
  port.write(payload);
  port.close();
}

QString SentReport(const QString& portName) { return portName + QStringLiteral(" 数据已经发送"); }
QString FailedReport(const QString& portName) { return portName + QStringLiteral(" 数据发送失败"); }

}  // namespace

void TForm1::BitBtn3Click() {
  try {
    WriteOnce(parallelPortName(), TextLine(lineText().toStdString()));
    setStatus(SentReport(parallelPortName()));
  } catch (const std::exception& failure) {
    setStatus(FailedReport(parallelPortName()), QString::fromStdString(failure.what()));
  }
}

void TForm1::Button2Click() {
  try {
    WriteOnce(parallelPortName(), DrawerPulse());
    setStatus(SentReport(parallelPortName()));
  } catch (const std::exception& failure) {
    setStatus(FailedReport(parallelPortName()), QString::fromStdString(failure.what()));
  }
}

void TForm1::BitBtn4Click() {
  try {
    ParallelPortWriter port;  // held for the whole run, closed on every path out
    port.open(parallelPortName().toStdString());
    port.write(RunHeader(PortKind::Parallel));
    const int lines = lineCount();
    for (int i = 2; i <= lines; ++i) {
      port.write(NumberedLine(i, lineText().toStdString()));
      setStatus(QStringLiteral("第%1行:已经发送").arg(i) + lineText());
    }
    port.close();
  } catch (const std::exception& failure) {
    setStatus(FailedReport(parallelPortName()), QString::fromStdString(failure.what()));
  }
}

}  // namespace printdesk
