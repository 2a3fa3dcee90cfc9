// What main() settles before the dialog opens: Qt's own translations, the
// folder the program was started from, and the database it serves.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

// Installs Qt's translations of its standard texts (buttons of message
// boxes and input dialogs) for `locale`. False when none are installed; the
// dialog names its buttons itself then.
bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

// The folder of the program as it was started, a link not followed: the
// folder part of `argv0`, or the first folder of `searchPath` (PATH) holding
// an executable of that name when it was typed without one. Relative to
// `workingFolder`. Empty when neither applies.
QString ProgramFolder(const QString& argv0, const QString& searchPath, const QString& workingFolder);

// The database to compact: the first of `arguments` (relative to
// `workingFolder`), else the setting DatabasePath of the ini file at
// `settingsPath` (relative to `programFolder`), else "data/bizmain.mdb" in
// `programFolder`. In native separators.
QString ChooseDatabasePath(const QStringList& arguments, const QString& settingsPath,
                           const QString& programFolder, const QString& workingFolder);
