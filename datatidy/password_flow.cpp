/*
 * Begin() takes the password from the settings or from a prompt, and both ways meet in Choose(),
 * which notes the password and its source and emits passwordChosen. When that run has ended,
 * Settle() uses the two notes to decide whether to ask again, save the password or leave the
 * result to the caller.
 */
#include "datatidy/password_flow.h"

#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>

#include <utility>

#include "datatidy/messages.h"
#include "datatidy/password_settings.h"

namespace datatidy {

namespace {

const QString kStoredPasswordRefused = QStringLiteral("已保存的数据库密码无法打开数据库。");

}  // namespace

PasswordFlow::PasswordFlow(QWidget* dialog, QString settingsPath)
    : QObject(dialog), dialog_(dialog), settingsPath_(std::move(settingsPath)) {}

void PasswordFlow::Begin() {
  const PasswordSettings settings(settingsPath_);
  const PasswordSettings::Loaded loaded = settings.Load();
  switch (loaded.status) {
    case PasswordSettings::Status::Ok:
      // A stored empty password arrives here as well, so a database without one runs with no
      // prompt.
      Choose(loaded.password, Source::Stored);
      return;
    case PasswordSettings::Status::ReadableByOthers:
    case PasswordSettings::Status::Unreadable:
    case PasswordSettings::Status::CannotRead:
      ShowUnusableSettings(dialog_, loaded.status, QDir::toNativeSeparators(settings.path()));
      return;
    case PasswordSettings::Status::NotSet:
      Ask(QString());
      return;
  }
}

bool PasswordFlow::Settle(CompactOutcome outcome) {
  // Emptied whatever the outcome, so the member does not keep the password after its run.
  const QString password = std::exchange(pending_, QString());
  // A refused typed password returns false instead, leaving the caller to report it. Since the new
  // prompt sets the source to Typed, a stored password is refused here only once per Begin().
  if (source_ == Source::Stored && outcome == CompactOutcome::WrongPassword) {
    Ask(kStoredPasswordRefused);
    return true;
  }
  // Only a password that has just opened the database is worth keeping.
  if (outcome == CompactOutcome::Compacted && source_ == Source::Typed) PasswordSettings(settingsPath_).Save(password);
  return false;
}

void PasswordFlow::Ask(const QString& note) {
  auto* prompt = new QInputDialog(dialog_);
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  prompt->setObjectName(QStringLiteral("PasswordPrompt"));
  prompt->setWindowTitle(QStringLiteral("提示"));
  const QString ask = QStringLiteral("请输入数据库密码:");
  prompt->setLabelText(note.isEmpty() ? ask : note + u'\n' + ask);
  prompt->setTextEchoMode(QLineEdit::Password);
  prompt->setOkButtonText(OkText());
  prompt->setCancelButtonText(CancelText());
  // The signal comes only when the prompt is accepted; cancelling it starts no run.
  connect(prompt, &QInputDialog::textValueSelected, this,
          [this](const QString& password) { Choose(password, Source::Typed); });
  prompt->open();
}

void PasswordFlow::Choose(const QString& password, Source source) {
  // Both are set before the signal, because directly connected slots run inside the emit.
  pending_ = password;
  source_ = source;
  emit passwordChosen(password);
}

}  // namespace datatidy
