#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "console_fixture.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleTest;

QString Caption(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text();
  return {};
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

using WindowTest = ConsoleTest;

TEST_F(WindowTest, LaysOutEveryControlAsDelivered) {
  TForm1& window = makeForm();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("KX-T200串/并口打印机演示程序(Vesta版 V1.5)"));
  EXPECT_EQ(window.minimumSize(), QSize(503, 307));
  EXPECT_EQ(window.maximumSize(), QSize(503, 307));
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.font().pixelSize(), 12);

  struct Control {
    const char* name;
    const char* parent;
    QRect geometry;
    QString caption;
  };
  const Control controls[] = {
      {"Label4", "Form1", {72, 8, 310, 19}, "KX-T200串/并口打印机演示程序"},
      {"GroupBox1", "Form1", {8, 32, 489, 49}, "通讯参数"},
      {"Label3", "GroupBox1", {8, 24, 24, 12}, "串口"},
      {"ComboBox1", "GroupBox1", {40, 20, 57, 20}, "COM1"},
      {"ComboBox2", "GroupBox1", {104, 20, 73, 20}, "9600"},
      {"Label6", "GroupBox1", {272, 24, 24, 12}, "并口"},
      {"ComboBox3", "GroupBox1", {304, 20, 57, 20}, "LPT1"},
      {"GroupBox2", "Form1", {8, 88, 489, 57}, "打印行内容"},
      {"Edit1", "GroupBox2", {16, 24, 465, 20}, "Hello!Print on KXT200."},
      {"GroupBox4", "Form1", {8, 152, 217, 113}, "逐行打印"},
      {"Button1", "GroupBox4", {5, 24, 100, 25}, "串口开钱箱"},
      {"BitBtn1", "GroupBox4", {5, 64, 100, 25}, "&S 串口打印"},
      {"Button2", "GroupBox4", {109, 24, 100, 25}, "并口开钱箱"},
      {"BitBtn3", "GroupBox4", {109, 64, 100, 25}, "&P 并口打印"},
      {"GroupBox3", "Form1", {232, 152, 265, 113}, "多行连续打印"},
      {"Label2", "GroupBox3", {8, 24, 24, 12}, "行数"},
      {"SpinEdit1", "GroupBox3", {38, 20, 50, 21}, "20"},
      {"Label5", "GroupBox3", {8, 52, 24, 12}, "秒数"},
      {"SpinEdit2", "GroupBox3", {38, 48, 50, 21}, "20"},
      {"BitBtn5", "GroupBox3", {94, 16, 80, 25}, "&1 串口打印"},
      {"BitBtn4", "GroupBox3", {174, 16, 80, 25}, "&2 并口打印"},
      {"BitBtn6", "GroupBox3", {94, 68, 110, 25}, "并口连续测试"},
      {"BitBtn7", "GroupBox3", {94, 42, 110, 25}, "串口连续测试"},
      {"BitBtn2", "Form1", {384, 272, 107, 25}, "&Q 退出"},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    auto* widget = window.findChild<QWidget*>(QLatin1String(control.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(control.parent));
    EXPECT_EQ(widget->geometry(), control.geometry);
    EXPECT_EQ(Caption(widget), control.caption);
  }
  EXPECT_EQ(window.Label1->pos(), QPoint(8, 280));
  EXPECT_EQ(window.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(window.Label4->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_TRUE(window.Label4->font().bold());
  EXPECT_EQ(window.Label4->font().pixelSize(), 19);

  EXPECT_EQ(Items(window.ComboBox1).mid(0, 4), QStringList({"COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(Items(window.ComboBox2), QStringList({"9600", "4800", "2400", "1200", "600", "300"}));
  EXPECT_EQ(Items(window.ComboBox3), QStringList({"LPT1", "LPT2"}));
  EXPECT_EQ(Items(window.Edit1), QStringList({"Hello!Print on KXT200.", "欢迎使用打印机测试程序!",
                                              "繁繁繁繁繁繁繁繁繁繁繁繁"}));
  for (QComboBox* combo : {window.ComboBox1, window.ComboBox2, window.ComboBox3, window.Edit1})
    EXPECT_TRUE(combo->isEditable()) << combo->objectName().toStdString();
  for (TSpinEdit* spin : {window.SpinEdit1, window.SpinEdit2}) {
    EXPECT_EQ(spin->minValue(), 1);
    EXPECT_EQ(spin->maxValue(), 999999);
  }
  EXPECT_EQ(window.BitBtn6->kind(), TBitBtnKind::bkAll);
  EXPECT_EQ(window.BitBtn7->kind(), TBitBtnKind::bkAll);
  EXPECT_EQ(window.BitBtn2->kind(), TBitBtnKind::bkClose);
  for (TBitBtn* button : {window.BitBtn1, window.BitBtn3, window.BitBtn6, window.BitBtn7, window.BitBtn2})
    EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();

  struct Accelerator {
    QAbstractButton* button;
    QKeySequence keys;
  };
  for (const Accelerator& a : {Accelerator{window.BitBtn1, QKeySequence("Alt+S")},
                               Accelerator{window.BitBtn3, QKeySequence("Alt+P")},
                               Accelerator{window.BitBtn5, QKeySequence("Alt+1")},
                               Accelerator{window.BitBtn4, QKeySequence("Alt+2")},
                               Accelerator{window.BitBtn2, QKeySequence("Alt+Q")}})
    EXPECT_EQ(a.button->shortcut(), a.keys) << a.button->objectName().toStdString();
}

TEST_F(WindowTest, TabOrderFollowsTheGroups) {
  TForm1& window = makeForm();
  const QList<QWidget*> expected{window.ComboBox1, window.ComboBox2, window.ComboBox3, window.Edit1,
                                 window.Button1,   window.BitBtn1,   window.Button2,   window.BitBtn3,
                                 window.SpinEdit1, window.SpinEdit2, window.BitBtn5,   window.BitBtn4,
                                 window.BitBtn6,   window.BitBtn7,   window.BitBtn2};
  QList<QWidget*> visited;
  QWidget* at = window.ComboBox1;
  for (int step = 0; step < 200 && visited.size() < expected.size(); ++step) {
    if (expected.contains(at) && !visited.contains(at)) visited << at;
    at = at->nextInFocusChain();
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(WindowTest, StartUpOpensCom1At9600AndReportsIt) {
  TForm1& window = makeForm();
  EXPECT_EQ(window.status(), QStringLiteral("COM1 9600,n,8,1已经打开"));
  EXPECT_TRUE(window.Comm1->isOpen());

  form.reset();
  qputenv("PRINTDESK_COM1", "/nonexistent/tty");
  TForm1& withoutPort = makeForm();
  EXPECT_EQ(withoutPort.status(), QStringLiteral("COM1 9600,n,8,1打开失败"));
  EXPECT_FALSE(withoutPort.Comm1->isOpen());
}

TEST_F(WindowTest, ChangingPortOrSpeedReopensTheLinkAndReportsTheTextsAsTyped) {
  TForm1& window = makeForm();
  struct Change {
    QComboBox* combo;
    QString text;
    QString report;
    testing::PseudoTerminal* port;  // where a print then arrives, if anywhere
  };
  const Change changes[] = {
      {window.ComboBox1, "COM2", "COM2 9600,n,8,1已经打开", &com2},
      {window.ComboBox2, "4800", "COM2 4800,n,8,1已经打开", &com2},
      {window.ComboBox2, "19200", "COM2 19200,n,8,1已经打开", &com2},
      {window.ComboBox2, "0x2580", "COM2 0x2580,n,8,1已经打开", &com2},
      {window.ComboBox1, "COM1", "COM1 0x2580,n,8,1已经打开", &com1},
      // The device runs at no such speed: the open fails, never a false claim.
      {window.ComboBox2, "-1", "COM1 -1,n,8,1打开失败", nullptr},
      {window.ComboBox1, "CO", "CO -1,n,8,1打开失败", nullptr},
  };
  window.Edit1->setEditText("abc");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.text.toStdString());
    change.combo->setEditText(change.text);
    EXPECT_EQ(window.status(), change.report);
    EXPECT_EQ(window.Comm1->isOpen(), change.port != nullptr);
    if (change.port) {
      window.BitBtn1->click();
      EXPECT_EQ(change.port->read(4), "abc\n");
    }
  }
}

TEST_F(WindowTest, TypingAPortNameReopensAtEveryKeystroke) {
  TForm1& window = makeForm();
  QStringList reports;
  QObject::connect(window.ComboBox1, &QComboBox::currentTextChanged, &window,
                   [&] { reports << window.status(); });
  window.ComboBox1->lineEdit()->clear();
  QTest::keyClicks(window.ComboBox1->lineEdit(), "COM3");
  EXPECT_EQ(reports, QStringList({" 9600,n,8,1打开失败", "C 9600,n,8,1打开失败", "CO 9600,n,8,1打开失败",
                                  "COM 9600,n,8,1打开失败", "COM3 9600,n,8,1已经打开"}));
  window.Edit1->setEditText("on three");
  window.BitBtn1->click();
  EXPECT_EQ(com3.read(9), "on three\n");
}

TEST_F(WindowTest, SpeedThatIsNotANumberShowsAnErrorAndLeavesTheLinkClosed) {
  TForm1& window = makeForm();
  for (const QString& speed : {QStringLiteral("abc"), QString()}) {
    SCOPED_TRACE(speed.toStdString());
    window.ComboBox2->setEditText("9600");
    ASSERT_TRUE(window.Comm1->isOpen());
    const QString before = window.status();
    window.ComboBox2->setEditText(speed);
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("ConversionError"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), QStringLiteral("'%1' is not a valid integer value").arg(speed));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(window.status(), before);
    EXPECT_FALSE(window.Comm1->isOpen());
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window.findChild<QMessageBox*>(), nullptr);
  }
}

TEST_F(WindowTest, QuitButtonClosesTheWindowAndTheLink) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(window.Comm1->isOpen());
  window.BitBtn2->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Comm1->isOpen());
}

}  // namespace
}  // namespace printdesk
