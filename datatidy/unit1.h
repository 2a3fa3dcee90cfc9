// TForm1: the compaction dialog. One button compacts the business database
// beside the program, the other closes the dialog.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // "data/bizmain.mdb" in the directory of the running executable.
  static QString DefaultDatabasePath();

  const QString& databasePath() const { return databasePath_; }
  void setDatabasePath(const QString& path) { databasePath_ = path; }
  const QString& settingsPath() const { return settingsPath_; }
  void setSettingsPath(const QString& path) { settingsPath_ = path; }
  bool compacting() const { return worker_ != nullptr; }

  QFrame* Panel2;
  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QProgressBar* ProgressBar1;

 signals:
  // After the result has been put on screen.
  void compactionFinished(bool ok);

 public slots:
  void BitBtn2Click();
  void BitBtn3Click();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartCompaction(const QString& password, bool savePassword);
  void ShowStep(int step);
  void CompactionEnded(bool ok, const QString& password, bool savePassword);
  void ShowMessage(const QString& text);

  QString databasePath_;
  QString settingsPath_;
  QThread* worker_ = nullptr;
};
