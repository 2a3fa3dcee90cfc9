/*
 * Opens the dialog on one database, settling first the folders that a relative database path can
 * start from.
 */
#include <QApplication>
#include <QDir>

#include "datatidy/startup.h"
#include "datatidy/unit1.h"

// datatidy [DATABASE]
int main(int argc, char* argv[]) {
  const QString workingFolder = QDir::currentPath();
  QApplication app(argc, argv);
  LoadQtTranslations(app);

  QString programFolder = ProgramFolder(QString::fromLocal8Bit(argv[0]),
                                        qEnvironmentVariable("PATH"), workingFolder);
  // An empty result means neither argv[0] nor PATH gave a folder; applicationDirPath() needs the
  // QApplication created above.
  if (programFolder.isEmpty()) programFolder = QCoreApplication::applicationDirPath();

  TForm1 Form1;
  Form1.setDatabasePath(ChooseDatabasePath(app.arguments().mid(1), Form1.settingsPath(), programFolder,
                                           workingFolder));
  Form1.show();
  return app.exec();
}
