// TForm1: the compaction dialog. One button compacts the business database
// beside the program, the other closes the dialog.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "datatidy/core/compact_jet_database.h"

class QFrame;
class QTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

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
  const QString& settingsPath() const { return settingsPath_; }
  void setSettingsPath(const QString& path) { settingsPath_ = path; }
  bool compacting() const { return worker_.joinable(); }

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
  // What the worker reports; the UI thread polls it, so no widget and no Qt
  // event crosses threads.
  struct Progress {
    std::atomic<int> step{-1};
    std::atomic<bool> finished{false};
    int outcome = 0;  // a datatidy::CompactOutcome, written before `finished` is set
    datatidy::RepairSummary repair;  // likewise
    std::string failureReason;       // likewise
  };

  // Where the password of a run came from: a stored one that fails is asked
  // for again; a typed one is saved once it has opened the database.
  enum class PasswordSource { Stored, Typed };

  void AskPassword(const QString& note);
  void StartCompaction(const QString& password, PasswordSource source);
  void PollCompaction();
  QMessageBox* ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
  void ShowRepair(const datatidy::RepairSummary& repair);
  // The one failure message, with the cause behind its details button.
  void ShowFailure(const QString& reason);

  QString databasePath_;
  QString settingsPath_;
  QTimer* pollTimer_;
  std::thread worker_;
  std::unique_ptr<Progress> progress_;
  QString pendingPassword_;
  PasswordSource passwordSource_ = PasswordSource::Stored;
};
