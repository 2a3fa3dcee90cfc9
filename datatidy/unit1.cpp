// The dialog's behaviour: its buttons and keys, and what it shows while a
// compaction runs and once it has ended.

#include "datatidy/unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "datatidy/messages.h"
#include "datatidy/password_flow.h"
#include "datatidy/password_settings.h"

TForm1::TForm1(QWidget* parent)
    : QDialog(parent),
      databasePath_(DefaultDatabasePath()),
      run_(new datatidy::CompactionRun(this)),
      passwords_(new datatidy::PasswordFlow(this, PasswordSettings::DefaultPath())) {
  createControls();
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  connect(passwords_, &datatidy::PasswordFlow::passwordChosen, this, &TForm1::StartCompaction);
  connect(run_, &datatidy::CompactionRun::stepReached, this, &TForm1::ShowStep);
  connect(run_, &datatidy::CompactionRun::finished, this, &TForm1::CompactionEnded);
}

// The run, a child, waits for its worker when it goes.
TForm1::~TForm1() = default;

QString TForm1::DefaultDatabasePath() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/data/bizmain.mdb"));
}

const QString& TForm1::settingsPath() const { return passwords_->settingsPath(); }

void TForm1::setSettingsPath(const QString& path) { passwords_->setSettingsPath(path); }

void TForm1::BitBtn2Click() {
  if (compacting()) return;
  passwords_->Begin();
}

void TForm1::BitBtn3Click() { close(); }

void TForm1::reject() {
  // The database is being replaced; the window stays until that is over.
  if (compacting()) return;
  QDialog::reject();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    BitBtn3->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (compacting()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TForm1::StartCompaction(const QString& password) {
  // The buttons stay as they are, so the focus stays where the operator put
  // it (a disabled button would hand it on to the memo); while the run lasts
  // they do nothing, and nothing typed changes the memo.
  Memo1->setReadOnly(true);
  ProgressBar1->setRange(0, 0);  // busy until the engine's copy is written
  ProgressBar1->show();
  run_->Start(databasePath_, password);
}

void TForm1::ShowStep(datatidy::CompactStep step) {
  if (step < datatidy::CompactStep::Compacted) return;
  ProgressBar1->setRange(0, datatidy::kCompactStepCount);
  ProgressBar1->setValue(static_cast<int>(step) + 1);
}

void TForm1::CompactionEnded(const datatidy::CompactionResult& result) {
  ProgressBar1->hide();
  Memo1->setReadOnly(false);
  if (passwords_->Settle(result.outcome)) return;
  if (result.outcome == datatidy::CompactOutcome::Compacted)
    datatidy::ShowSuccess(this, result.repair);
  else
    datatidy::ShowFailure(this, result.failureReason);
}
