// TForm1: the compaction dialog. One button compacts the business database
// beside the program, the other closes the dialog.
//
// Its controls, by the names the tests know them:
//
//   control       what it does
//   Panel2        the upper panel, holding Memo1
//   Memo1         says what the compaction is for; read-only while one runs
//   Panel1        the lower panel, holding the buttons and the progress bar
//   BitBtn2       "开始优化(&S)": starts a compaction (BitBtn2Click), asking
//                 for the password when none is stored; the default button
//   BitBtn3       "关闭(Esc)": closes the dialog (BitBtn3Click), as Esc does;
//                 not while a compaction runs
//   ProgressBar1  between the buttons, shown only while a compaction runs:
//                 busy until the copy is written, then the steps done
//
// The layout is in unit1_layout.cpp, the run in compaction_run.h, the
// password's source in password_flow.h and the message boxes in messages.h.
#pragma once

#include <QDialog>
#include <QString>

#include "datatidy/compaction_run.h"

class QFrame;
class QTextEdit;
class QProgressBar;
class QPushButton;

namespace datatidy {
class PasswordFlow;
}

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // "data/bizmain.mdb" in the directory of the running executable; main()
  // chooses the database as the program was started (see startup.h).
  static QString DefaultDatabasePath();

  const QString& databasePath() const { return databasePath_; }
  void setDatabasePath(const QString& path) { databasePath_ = path; }
  const QString& settingsPath() const;
  void setSettingsPath(const QString& path);
  bool compacting() const { return run_->running(); }

  QFrame* Panel2;
  QTextEdit* Memo1;
  QFrame* Panel1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QProgressBar* ProgressBar1;

 public slots:
  void BitBtn2Click();
  void BitBtn3Click();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();  // unit1_layout.cpp
  void StartCompaction(const QString& password);
  void ShowStep(datatidy::CompactStep step);
  void CompactionEnded(const datatidy::CompactionResult& result);

  QString databasePath_;
  datatidy::CompactionRun* run_;
  datatidy::PasswordFlow* passwords_;
};
