// The serial buttons: print the line text, fire the drawer, print a numbered
// run. Each queues its payloads on the serial link and reports in the status
// line; "已经发送" means queued, the link never says more.

#include "printdesk/core/printer_commands.h"
#include "printdesk/serial/serial_link.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/unit1.h"

namespace printdesk {

namespace {

bool Send(TComm& comm, const Payload& payload) {
  return WriteComPort(comm, payload.data(), static_cast<std::int64_t>(payload.size()));
}

}  // namespace

void TForm1::BitBtn1Click() {
  const bool sent = Send(*Comm1, TextLine(lineText().toStdString()));
  if (sent)
    setStatus(QStringLiteral("已经发送") + lineText());
  else
    setStatus(lineText() + QStringLiteral("发送失败"), Comm1->lastFailure());
}

void TForm1::Button1Click() {
  const bool sent = Send(*Comm1, DrawerPulse());
  if (sent)
    setStatus(QStringLiteral("已经发送 开钱箱"));
  else
    setStatus(QStringLiteral("开钱箱 发送失败"), Comm1->lastFailure());
}

void TForm1::BitBtn5Click() {
  // The header is not reported; a closed link shows in the lines' reports.
  Send(*Comm1, RunHeader(PortKind::Serial));
  const int lines = lineCount();
  for (int i = 2; i <= lines; ++i) {
    const bool sent = Send(*Comm1, NumberedLine(i, lineText().toStdString()));
    const QString number = QStringLiteral("第%1行:").arg(i);
    if (sent)
      setStatus(number + QStringLiteral("已经发送") + lineText());
    else
      setStatus(number + lineText() + QStringLiteral("发送失败"), Comm1->lastFailure());
  }
}

}  // namespace printdesk
