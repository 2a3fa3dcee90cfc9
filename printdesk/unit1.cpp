// The console window's life: it is made, opens the serial link, keeps the
// status line, and closes with its workers stopped. Its controls are laid
// out in unit1_layout.cpp; the buttons' jobs are in serial_jobs.cpp,
// parallel_jobs.cpp and continuous_test_buttons.cpp.

#include "printdesk/unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>

#include "printdesk/continuous_tests.h"
#include "printdesk/core/int_conversion.h"
#include "printdesk/job_thread.h"
#include "printdesk/serial/serial_link.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/widgets/console_font.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"
#include "printdesk/window_gateway.h"

namespace printdesk {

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
