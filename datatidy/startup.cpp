/*
 * Works out what has to be known before the dialog opens. ProgramFolder() finds the launch folder
 * from the command name and the search path, and its result is the base ChooseDatabasePath() uses
 * when no database is named on the command line.
 */
#include "datatidy/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // The application owns the translator, which must outlive its installation; one that fails to
  // load is deleted at once.
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString ProgramFolder(const QString& argv0, const QString& searchPath, const QString& workingFolder) {
  if (argv0.isEmpty()) return QString();
  // Typed with a folder (also "./datatidy"): that folder, not the one the
  // link leads to, is where the operator put the program and its data.
  if (argv0.contains(u'/') || argv0.contains(QDir::separator()))
    return QFileInfo(QDir(workingFolder), argv0).absolutePath();
  for (const QString& folder : searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
    // A relative search entry counts from the working folder: "bin" under /home/op is looked up as
    // /home/op/bin.
    const QFileInfo candidate(QDir(QDir(workingFolder).absoluteFilePath(folder)), argv0);
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absolutePath();
  }
  return QString();
}

QString ChooseDatabasePath(const QStringList& arguments, const QString& settingsPath,
                           const QString& programFolder, const QString& workingFolder) {
  QString path;
  if (!arguments.isEmpty() && !arguments.first().isEmpty()) {
    path = QDir(workingFolder).absoluteFilePath(arguments.first());
  } else {
    const QString configured =
        QSettings(settingsPath, QSettings::IniFormat).value(QStringLiteral("DatabasePath")).toString();
    path = QDir(programFolder).absoluteFilePath(configured.isEmpty() ? QStringLiteral("data/bizmain.mdb")
                                                                      : configured);
  }
  // cleanPath() works on forward slashes, so it goes first: "../db/a.mdb" under /opt/tool becomes
  // /opt/db/a.mdb, then gets native separators.
  return QDir::toNativeSeparators(QDir::cleanPath(path));
}
