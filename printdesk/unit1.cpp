#include "printdesk/unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QToolTip>

#include <limits>

#include "printdesk/continuous_tests.h"
#include "printdesk/core/int_conversion.h"
#include "printdesk/core/usb_printers.h"
#include "printdesk/job_thread.h"
#include "printdesk/serial/port_names.h"
#include "printdesk/serial/serial_link.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/widgets/accel_label.h"
#include "printdesk/widgets/combo_list_width.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tgroupbox.h"
#include "printdesk/widgets/tspinedit.h"
#include "printdesk/widgets/wheel_guard.h"
#include "printdesk/window_gateway.h"

namespace printdesk {

namespace {

QFont ConsoleFont(int pixelSize) {
  QFont font;
  // 宋体 where it is installed; elsewhere another Song (Ming) face, as a
  // Windows user expects (Debian: fonts-arphic-uming, fonts-noto-cjk), and
  // only then the sans-serif CJK fonts that are commonly there.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  return font;
}

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  int width, int height) {
  return Place(new QLabel(caption, parent), name, left, top, width, height);
}

// An editable drop-down list that takes any text, however long, and never
// completes or rewrites what the operator types.
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items,
                     const QString& text, int left, int top, int width, int height) {
  auto* combo = Place(new QComboBox(parent), name, left, top, width, height);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  combo->setDuplicatesEnabled(true);
  combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  combo->addItems(items);
  combo->setEditText(text);
  FitListToItems(combo);
  TakeWheelOnlyWhenFocused(combo);
  return combo;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title, int left, int top,
                        int width, int height) {
  return Place(new TGroupBox(title, parent), name, left, top, width, height);
}

// Enter presses the focused button, as on Windows; Qt's buttons answer only
// Space outside dialogs unless they are auto-default.
template <class Button>
Button* PressedByEnter(Button* button) {
  button->setAutoDefault(true);
  return button;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height) {
  return PressedByEnter(Place(new QPushButton(caption, parent), name, left, top, width, height));
}

TBitBtn* MakeBitBtn(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height, TBitBtnKind kind = TBitBtnKind::bkCustom) {
  auto* button = PressedByEnter(Place(new TBitBtn(parent), name, left, top, width, height));
  button->setKind(kind);
  button->setText(caption);
  return button;
}

TSpinEdit* MakeSpin(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* spin = Place(new TSpinEdit(parent), name, left, top, width, height);
  TakeWheelOnlyWhenFocused(spin);
  spin->setMinValue(1);
  spin->setMaxValue(999999);
  spin->setValue(20);
  return spin;
}

// A small printer, the picture of the two print buttons.
QPixmap PrinterPicture() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 1, 7, 5);
  painter.setBrush(QColor(192, 192, 192));
  painter.drawRect(1, 6, 13, 6);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 10, 7, 5);
  painter.setPen(QColor(0, 160, 0));
  painter.drawPoint(12, 8);
  return pixmap;
}

// Further serial ports of the machine, after the four the console offers.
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
    if (!offered.contains(name) && !offered.contains(port.portName()) && !found.contains(name))
      found << name;
  }
  return found;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), Comm1(std::make_shared<TComm>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KX-T200串/并口打印机演示程序(Vesta版 V1.5)"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(503, 307);
  setFont(ConsoleFont(12));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  createControls();
  arrangeTabOrder();
  TBitBtn::installCancelKey(this);

  gateway_ = WindowGateway::create(this);
  tests_ = std::make_unique<ContinuousTests>(this, gateway_, Comm1);
  parallelJobs_ = std::make_unique<JobThread>();

  FormCreate();
  connectEvents();
}

TForm1::~TForm1() {
  // Workers must be kept from the controls before they are destroyed.
  gateway_->close();
  tests_.reset();
  parallelJobs_.reset();
  CloseComPort(*Comm1);
}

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
  BitBtn1->setGlyph(PrinterPicture());
  BitBtn3->setGlyph(PrinterPicture());

  GroupBox3 = MakeGroupBox(this, "GroupBox3", QStringLiteral("多行连续打印"), 232, 152, 265, 113);
  Label2 = MakeLabel(GroupBox3, "Label2", QStringLiteral("行数"), 8, 24, 24, 12);
  SpinEdit1 = MakeSpin(GroupBox3, "SpinEdit1", 38, 20, 50, 21);
  Label5 = MakeLabel(GroupBox3, "Label5", QStringLiteral("秒数"), 8, 52, 24, 12);
  SpinEdit2 = MakeSpin(GroupBox3, "SpinEdit2", 38, 48, 50, 21);
  BitBtn5 = MakeBitBtn(GroupBox3, "BitBtn5", QStringLiteral("&1 串口打印"), 94, 16, 80, 25);
  BitBtn4 = MakeBitBtn(GroupBox3, "BitBtn4", QStringLiteral("&2 并口打印"), 174, 16, 80, 25);
  BitBtn6 = MakeBitBtn(GroupBox3, "BitBtn6", QStringLiteral("并口连续测试"), 94, 68, 110, 25,
                       TBitBtnKind::bkAll);
  BitBtn7 = MakeBitBtn(GroupBox3, "BitBtn7", QStringLiteral("串口连续测试"), 94, 42, 110, 25,
                       TBitBtnKind::bkAll);

  BitBtn2 = MakeBitBtn(this, "BitBtn2", QStringLiteral("&Q 退出"), 384, 272, 107, 25,
                       TBitBtnKind::bkClose);
  Label1 = Place(new AccelLabel(QStringLiteral("------------"), this), "Label1", 8, 280, 72, 12);
  Label1->setTextFormat(Qt::PlainText);
  Label1->setFont(ConsoleFont(12));
  QPalette red = Label1->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label1->setPalette(red);
  // As in the delivered toolkit, a label is painted beneath the buttons and
  // takes no clicks: a long status line grows under 退出 without covering it.
  // Its tooltip is shown by the window (see event()).
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1->lower();
}

void TForm1::arrangeTabOrder() {
  const QList<QWidget*> order{GroupBox1, ComboBox1, ComboBox2, ComboBox3, GroupBox2, Edit1,
                              GroupBox4, Button1,   BitBtn1,   Button2,   BitBtn3,   GroupBox3,
                              SpinEdit1, SpinEdit2, BitBtn5,   BitBtn4,   BitBtn6,   BitBtn7,
                              BitBtn2};
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::connectEvents() {
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &TForm1::ComboBox2Change);
  connect(ComboBox2, &QComboBox::currentTextChanged, this, &TForm1::ComboBox2Change);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
  connect(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm1::BitBtn7Click);
}

QString TForm1::serialPortName() const { return ComboBox1->currentText(); }
QString TForm1::speedText() const { return ComboBox2->currentText(); }
QString TForm1::parallelPortName() const { return ComboBox3->currentText(); }
QString TForm1::lineText() const { return Edit1->currentText(); }
int TForm1::lineCount() const { return SpinEdit1->value(); }
int TForm1::interval() const { return SpinEdit2->value(); }
QString TForm1::status() const { return Label1->text(); }

void TForm1::setStatus(const QString& text, const QString& failureReason) {
  Label1->setText(text);
  Label1->adjustSize();  // the status line grows with its text
  Label1->setToolTip(failureReason);
}

void TForm1::FormCreate() { ComboBox2Change(); }

void TForm1::ComboBox2Change() {
  CloseComPort(*Comm1);
  const QString speed = speedText();
  const std::optional<std::int32_t> baudRate = ConvertToInt32(speed.toStdString());
  if (!baudRate) {
    // The one error that is not a status report: a message box, and the
    // link stays closed with the status line as it was.
    auto* box = new QMessageBox(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                                QStringLiteral("'%1' is not a valid integer value").arg(speed),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ConversionError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return;
  }
  const bool opened = OpenComPort(*Comm1, serialPortName(), *baudRate);
  setStatus(serialPortName() + QLatin1Char(' ') + speed +
                (opened ? QStringLiteral(",n,8,1已经打开") : QStringLiteral(",n,8,1打开失败")),
            opened ? QString() : Comm1->lastFailure());
}

void TForm1::FormClose() {
  CloseComPort(*Comm1);
  // The program ends with the window: workers are released from any wait
  // and may no longer reach it.
  gateway_->close();
  tests_->stopAll();
  parallelJobs_->stop();
}

bool TForm1::parallelJobsDone() const { return parallelJobs_->idle(); }

// The kind of a test's button is its run state: bkAll idle, bkCancel running.
void TForm1::BitBtn6Click() {
  if (BitBtn6->kind() == TBitBtnKind::bkAll) {
    BitBtn6->setKind(TBitBtnKind::bkCancel);
    BitBtn6->setText(QStringLiteral("停止测试"));
    tests_->start(TestPort::Parallel);
  } else {
    BitBtn6->setKind(TBitBtnKind::bkAll);
    BitBtn6->setText(QStringLiteral("模拟测试"));
    tests_->stop(TestPort::Parallel);
  }
}

void TForm1::BitBtn7Click() {
  if (BitBtn7->kind() == TBitBtnKind::bkAll) {
    BitBtn7->setKind(TBitBtnKind::bkCancel);
    BitBtn7->setText(QStringLiteral("串口停止测试"));
    tests_->start(TestPort::Serial);
  } else {
    BitBtn7->setKind(TBitBtnKind::bkAll);
    BitBtn7->setText(QStringLiteral("串口连续测试"));
    tests_->stop(TestPort::Serial);
  }
}

bool TForm1::event(QEvent* event) {
  // The status line takes no mouse events, so its tooltip is the window's.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (Label1->geometry().contains(help->pos()) && !Label1->toolTip().isEmpty()) {
      QToolTip::showText(help->globalPos(), Label1->toolTip(), this, Label1->geometry());
      return true;
    }
  }
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen* desktop = screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(desktop->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

}  // namespace printdesk
