#pragma once
// The console window: the operator's choices, the buttons of every job and
// the status line in which the jobs report.
//
// Its controls, by the names the jobs and the tests know them:
//
//   control    what it does
//   Label4     the title, "KX-T200串/并口打印机演示程序"
//   GroupBox1  "通讯参数": holds the ports and the speed
//   Label3     "串口", caption of ComboBox1
//   ComboBox1  serial port: COM1..COM4, then the ports detected; a change
//              reopens the serial link (ComboBox2Change)
//   ComboBox2  serial speed; a change reopens the serial link, and a text that
//              is no number is refused in a message box
//   Label6     "并口", caption of ComboBox3
//   ComboBox3  parallel port: LPT1, LPT2, the USB printers found, or any name
//              typed (HOST:PORT, a file)
//   GroupBox2  "打印行内容": holds Edit1
//   Edit1      the line text every job prints
//   GroupBox4  "逐行打印": holds the one-shot buttons
//   Button1    "串口开钱箱": fires the drawer on the serial link (Button1Click)
//   BitBtn1    "&S 串口打印": prints the line on the serial link (BitBtn1Click)
//   Button2    "并口开钱箱": fires the drawer on the parallel port (Button2Click)
//   BitBtn3    "&P 并口打印": prints the line on the parallel port (BitBtn3Click)
//   GroupBox3  "多行连续打印": holds the numbered runs and the continuous tests
//   Label2     "行数", caption of SpinEdit1
//   SpinEdit1  lines of a numbered run, the header being line 1
//   Label5     "秒数", caption of SpinEdit2
//   SpinEdit2  seconds a continuous test waits between its runs
//   BitBtn5    "&1 串口打印": a numbered run on the serial link (BitBtn5Click)
//   BitBtn4    "&2 并口打印": a numbered run on the parallel port (BitBtn4Click)
//   BitBtn7    "串口连续测试": starts and stops the serial continuous test
//              (BitBtn7Click); its kind is the test's run state
//   BitBtn6    "并口连续测试": the same for the parallel port (BitBtn6Click)
//   BitBtn2    "&Q 退出": closes the window (bkClose)
//   Label1     the red status line; after a failure its tooltip holds the
//              system's reason

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace printdesk {

class ContinuousTests;
class JobThread;
class ParallelPortWriter;
class TBitBtn;
class TComm;
class TSpinEdit;
class TestWindow;
class WindowGateway;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, named as the jobs and the tests know them.
  QLabel* Label4;
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QComboBox* ComboBox1;
  QComboBox* ComboBox2;
  QLabel* Label6;
  QComboBox* ComboBox3;
  QGroupBox* GroupBox2;
  QComboBox* Edit1;
  QGroupBox* GroupBox4;
  QPushButton* Button1;
  TBitBtn* BitBtn1;
  QPushButton* Button2;
  TBitBtn* BitBtn3;
  QGroupBox* GroupBox3;
  QLabel* Label2;
  TSpinEdit* SpinEdit1;
  QLabel* Label5;
  TSpinEdit* SpinEdit2;
  TBitBtn* BitBtn5;
  TBitBtn* BitBtn4;
  TBitBtn* BitBtn6;
  TBitBtn* BitBtn7;
  TBitBtn* BitBtn2;
  QLabel* Label1;
  // Shared with the serial test's worker, which may outlive the window by
  // a moment; closing the window stops it.
  std::shared_ptr<TComm> Comm1;

  // Window values, read at the moment of use (UI thread).
  QString serialPortName() const;
  QString speedText() const;
  QString parallelPortName() const;
  QString lineText() const;
  int lineCount() const;
  int interval() const;
  QString status() const;
  // Replaces the status line. A failure report passes the system's reason,
  // shown as the line's tooltip; any other report clears it.
  void setStatus(const QString& text, const QString& failureReason = {});

  void FormCreate();
  void ComboBox2Change();
  void FormClose();

  // Serial jobs (serial_jobs.cpp).
  void BitBtn1Click();
  void Button1Click();
  void BitBtn5Click();
  // Parallel jobs (parallel_jobs.cpp): each is started on the job thread and
  // returns at once.
  void BitBtn3Click();
  void Button2Click();
  void BitBtn4Click();
  // Continuous tests (continuous_test_buttons.cpp).
  void BitBtn6Click();
  void BitBtn7Click();
  // True once every parallel job started has ended (for tests).
  bool parallelJobsDone() const;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // unit1_layout.cpp
  void createControls();
  void arrangeTabOrder();
  void connectEvents();
  void postParallelJob(bool reportSent,
                       std::function<bool(ParallelPortWriter&, const TestWindow&, const std::stop_token&)> send);

  std::shared_ptr<WindowGateway> gateway_;
  std::unique_ptr<ContinuousTests> tests_;
  std::unique_ptr<JobThread> parallelJobs_;
  bool centred_ = false;
};

}  // namespace printdesk
