#pragma once
// The console window: the operator's choices, the buttons of every job and
// the status line in which the jobs report.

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

  // Serial jobs.
  void BitBtn1Click();
  void Button1Click();
  void BitBtn5Click();
  // Parallel jobs: each is started on the job thread and returns at once.
  void BitBtn3Click();
  void Button2Click();
  void BitBtn4Click();
  // Continuous tests.
  void BitBtn6Click();
  void BitBtn7Click();
  // True once every parallel job started has ended (for tests).
  bool parallelJobsDone() const;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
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
