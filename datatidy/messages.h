// The dialog's message boxes and the texts of their buttons. Every box is
// titled "提示", window-modal and deletes itself once closed.
#pragma once

#include <QMessageBox>
#include <QString>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/password_settings.h"

class QWidget;

namespace datatidy {

// Set on every standard button the dialog shows, so that they read in
// Chinese even where Qt's own translations are missing.
QString OkText();      // 确定
QString CancelText();  // 取消

// Shows `text` over the active window, or over `dialog` when none is.
QMessageBox* ShowMessage(QWidget* dialog, const QString& text,
                         QMessageBox::Icon icon = QMessageBox::Warning);

// The success message; once it has been acknowledged, a second one tells
// what a repair could not keep, where its report is and where the original
// was backed up.
void ShowSuccess(QWidget* dialog, const RepairSummary& repair);

// What a lossy repair lost, in the operator's words: the business tables
// lost whole by name, the business rows and the system rows lost, the
// values cleared.
QString RepairMessageText(const RepairSummary& repair);

// The one failure message, with the cause behind its details button.
void ShowFailure(QWidget* dialog, const QString& reason);

// Why the password stored in the settings file at `iniPath` cannot be used
// (ReadableByOthers, Unreadable, CannotRead); nothing for the other states.
void ShowUnusableSettings(QWidget* dialog, PasswordSettings::Status status, const QString& iniPath);

}  // namespace datatidy
