// The parallel buttons: each job opens the port's device, writes, and closes
// it again; any failure on the way becomes one report naming the port. The
// jobs run on the window's job thread, one after another, so that a slow
// printer never keeps the window from repainting or closing; they read the
// window and report through the gateway, as the continuous tests do.

#include <exception>
#include <functional>

#include "printdesk/continuous_tests.h"
#include "printdesk/core/parallel_port_writer.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/job_thread.h"
#include "printdesk/unit1.h"

namespace printdesk {

namespace {

QString SentReport(const QString& portName) { return portName + QStringLiteral(" 数据已经发送"); }
QString FailedReport(const QString& portName) { return portName + QStringLiteral(" 数据发送失败"); }

// Hands the open port what the job sends; false when the job was stopped
// (the window is closing) before all of it was written.
using Send = std::function<bool(ParallelPortWriter&, const TestWindow&, const std::stop_token&)>;

// Opens the port named in the window, sends, closes it, and reports; the port
// is closed on every path out. `reportSent` is false for the numbered run,
// whose lines report themselves.
void RunParallelJob(const TestWindow& window, const std::stop_token& stop, const Send& send,
                    bool reportSent) {
  try {
    ParallelPortWriter port;
    if (!port.open(window.parallelPortName().toStdString(), stop)) return;
    if (!send(port, window, stop)) return;
    port.close();
    if (reportSent) window.setStatus(SentReport(window.parallelPortName()));
  } catch (const std::exception& failure) {
    window.setStatus(FailedReport(window.parallelPortName()), QString::fromStdString(failure.what()));
  }
}

Send WriteOnce(Payload payload) {
  return [payload = std::move(payload)](ParallelPortWriter& port, const TestWindow&,
                                        const std::stop_token& stop) { return port.write(payload, stop); };
}

bool WriteNumberedRun(ParallelPortWriter& port, const TestWindow& window, const std::stop_token& stop) {
  if (!port.write(RunHeader(PortKind::Parallel), stop)) return false;
  const int lines = window.lineCount();
  for (int i = 2; i <= lines; ++i) {
    if (!port.write(NumberedLine(i, window.lineText().toStdString()), stop)) return false;
    window.setStatus(QStringLiteral("第%1行:已经发送").arg(i) + window.lineText());
  }
  return true;
}

}  // namespace

void TForm1::postParallelJob(bool reportSent, std::function<bool(ParallelPortWriter&, const TestWindow&,
                                                                  const std::stop_token&)> send) {
  parallelJobs_->post([window = TestWindow(gateway_, this, TestPort::Parallel), reportSent,
                       send = std::move(send)](std::stop_token stop) {
    RunParallelJob(window, stop, send, reportSent);
  });
}

void TForm1::BitBtn3Click() { postParallelJob(true, WriteOnce(TextLine(lineText().toStdString()))); }

void TForm1::Button2Click() { postParallelJob(true, WriteOnce(DrawerPulse())); }

void TForm1::BitBtn4Click() { postParallelJob(false, WriteNumberedRun); }

}  // namespace printdesk
