// The console's controls: their captions, places and tab order, as in the
// delivered window (see the table in unit1.h).

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "printdesk/core/usb_printers.h"
#include "printdesk/serial/detected_ports.h"
#include "printdesk/unit1.h"
#include "printdesk/widgets/accel_label.h"
#include "printdesk/widgets/console_font.h"
#include "printdesk/widgets/control_factories.h"
#include "printdesk/widgets/printer_picture.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"

namespace printdesk {

// Each group box is made before its controls because it is their parent: their positions count
// from its top left corner, and it deletes them with itself. ComboBox1 at 40, 20 in GroupBox1 at
// 8, 32 so appears at 48, 52 in the window. The members have no initial values, so none may be
// read before its line here has run.
void TForm1::createControls() {
  Label4 = MakeLabel(this, "Label4", QStringLiteral("KX-T200串/并口打印机演示程序"), 72, 8, 310, 19);
  QFont titleFont = ConsoleFont(19);
  titleFont.setBold(true);
  Label4->setFont(titleFont);
  QPalette navy = Label4->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label4->setPalette(navy);

  GroupBox1 = MakeGroupBox(this, "GroupBox1", QStringLiteral("通讯参数"), 8, 32, 489, 49);
  Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("串口"), 8, 24, 24, 12);
  QStringList serialPorts{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                          QStringLiteral("COM4")};
  // Detected ports follow COM1 to COM4 and are read once, while the window is built; nothing here
  // refreshes the list later.
  serialPorts << DetectedSerialPorts();
  ComboBox1 = MakeCombo(GroupBox1, "ComboBox1", serialPorts, QStringLiteral("COM1"), 40, 20, 57, 20);
  ComboBox2 = MakeCombo(GroupBox1, "ComboBox2",
                        {QStringLiteral("9600"), QStringLiteral("4800"), QStringLiteral("2400"),
                         QStringLiteral("1200"), QStringLiteral("600"), QStringLiteral("300")},
                        QStringLiteral("9600"), 104, 20, 73, 20);
  Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("并口"), 272, 24, 24, 12);
  QStringList parallelPorts{QStringLiteral("LPT1"), QStringLiteral("LPT2")};
  for (const std::string& device : DetectedUsbPrinters()) parallelPorts << QString::fromStdString(device);
  ComboBox3 = MakeCombo(GroupBox1, "ComboBox3", parallelPorts, QStringLiteral("LPT1"), 304, 20, 57, 20);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", QStringLiteral("打印行内容"), 8, 88, 489, 57);
  Edit1 = MakeCombo(GroupBox2, "Edit1",
                    {QStringLiteral("Hello!Print on KXT200."), QStringLiteral("欢迎使用打印机测试程序!"),
                     QStringLiteral("繁繁繁繁繁繁繁繁繁繁繁繁")},
                    QStringLiteral("Hello!Print on KXT200."), 16, 24, 465, 20);

  GroupBox4 = MakeGroupBox(this, "GroupBox4", QStringLiteral("逐行打印"), 8, 152, 217, 113);
  Button1 = MakeButton(GroupBox4, "Button1", QStringLiteral("串口开钱箱"), 5, 24, 100, 25);
  BitBtn1 = MakeBitBtn(GroupBox4, "BitBtn1", QStringLiteral("&S 串口打印"), 5, 64, 100, 25);
  Button2 = MakeButton(GroupBox4, "Button2", QStringLiteral("并口开钱箱"), 109, 24, 100, 25);
  BitBtn3 = MakeBitBtn(GroupBox4, "BitBtn3", QStringLiteral("&P 并口打印"), 109, 64, 100, 25);
  // The glyphs must follow MakeBitBtn: it calls setKind with bkCustom, which has no stock picture
  // and clears the icon.
  BitBtn1->setGlyph(PrinterPicture());
  BitBtn3->setGlyph(PrinterPicture());

  GroupBox3 = MakeGroupBox(this, "GroupBox3", QStringLiteral("多行连续打印"), 232, 152, 265, 113);
  Label2 = MakeLabel(GroupBox3, "Label2", QStringLiteral("行数"), 8, 24, 24, 12);
  // Both spin fields get their range and start from MakeSpin, so an untouched window means 20
  // lines and 20 seconds.
  SpinEdit1 = MakeSpin(GroupBox3, "SpinEdit1", 38, 20, 50, 21);
  Label5 = MakeLabel(GroupBox3, "Label5", QStringLiteral("秒数"), 8, 52, 24, 12);
  SpinEdit2 = MakeSpin(GroupBox3, "SpinEdit2", 38, 48, 50, 21);
  BitBtn5 = MakeBitBtn(GroupBox3, "BitBtn5", QStringLiteral("&1 串口打印"), 94, 16, 80, 25);
  BitBtn4 = MakeBitBtn(GroupBox3, "BitBtn4", QStringLiteral("&2 并口打印"), 174, 16, 80, 25);
  // Made as bkAll, both test buttons start with the check marks. BitBtn7 is the upper one: at 42
  // and 25 high it ends just above BitBtn6 at 68.
  BitBtn6 = MakeBitBtn(GroupBox3, "BitBtn6", QStringLiteral("并口连续测试"), 94, 68, 110, 25,
                       TBitBtnKind::bkAll);
  BitBtn7 = MakeBitBtn(GroupBox3, "BitBtn7", QStringLiteral("串口连续测试"), 94, 42, 110, 25,
                       TBitBtnKind::bkAll);

  BitBtn2 = MakeBitBtn(this, "BitBtn2", QStringLiteral("&Q 退出"), 384, 272, 107, 25,
                       TBitBtnKind::bkClose);
  // Built directly, since MakeLabel would give a plain QLabel, which shows "&" as it stands when
  // it has no buddy.
  Label1 = Place(new AccelLabel(QStringLiteral("------------"), this), "Label1", 8, 280, 72, 12);
  // The default format is guessed from the content, and a status that looks like markup would be
  // taken for rich text.
  Label1->setTextFormat(Qt::PlainText);
  Label1->setFont(ConsoleFont(12));
  QPalette red = Label1->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label1->setPalette(red);
  // As in the delivered toolkit, a label is painted beneath the buttons and
  // takes no clicks: a long status line grows under 退出 without covering it.
  // Its tooltip is shown by the window (see event()).
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Made last, the label would otherwise lie on top of its siblings. It starts at x = 8 and the
  // button at 384, so text wider than 376 pixels reaches beneath the button.
  Label1->lower();
}

void TForm1::arrangeTabOrder() {
  const QList<QWidget*> order{GroupBox1, ComboBox1, ComboBox2, ComboBox3, GroupBox2, Edit1,
                              GroupBox4, Button1,   BitBtn1,   Button2,   BitBtn3,   GroupBox3,
                              SpinEdit1, SpinEdit2, BitBtn5,   BitBtn4,   BitBtn6,   BitBtn7,
                              BitBtn2};
  // Each call places one control right after its predecessor, so the pairs are linked from front
  // to back: 19 entries give 18 calls, the first linking GroupBox1 to ComboBox1.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace printdesk
