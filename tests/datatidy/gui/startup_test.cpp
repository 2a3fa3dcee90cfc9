// What main() settles: the program's folder as started, the database it
// serves, and Qt's own translations.
#include "datatidy/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTranslator>

#include "gui_test_support.h"

namespace datatidy_gui_test {
namespace {

class StartupTest : public ScratchDir {};

#ifndef Q_OS_WIN
// Installed as a link on the PATH, or started through one, the program
// belongs to the link's folder, where its data is, not the target's.
TEST_F(StartupTest, ProgramFolderIsWhereItWasStartedFrom) {
  const QString real = root_ + QStringLiteral("/opt/datatidy");
  const QString bin = root_ + QStringLiteral("/bin");
  ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/opt")) && QDir().mkpath(bin));
  // The running test binary is copied because a PATH search accepts only executable files, and the
  // copy keeps its permissions.
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), real));
  ASSERT_TRUE(QFile::link(real, bin + QStringLiteral("/datatidy")));
  // The folder of the link stands before the folder of the real file, and both hold a "datatidy".
  // The expected answer is therefore bin; resolving the link or taking the later match would give
  // opt.
  const QString path = QStringLiteral("/nonexistent:") + bin + QStringLiteral(":") + root_ + QStringLiteral("/opt");

  struct Case {
    const char* name;
    QString argv0;
    QString searchPath;
    QString expected;
  };
  for (const Case& c : {Case{"absolute link", bin + QStringLiteral("/datatidy"), QString(), bin},
                        Case{"relative to the working folder", QStringLiteral("./bin/datatidy"), QString(), bin},
                        Case{"found on the PATH, first match", QStringLiteral("datatidy"), path, bin},
                        Case{"not on the PATH", QStringLiteral("datatidy"), QStringLiteral("/nonexistent"), QString()},
                        Case{"a data file is no program", QStringLiteral("data"), root_, QString()}}) {
    // root_ is passed as the working folder, so "./bin/datatidy" becomes root_/bin/datatidy and
    // yields bin. A name that leads to no program yields an empty folder.
    EXPECT_EQ(ProgramFolder(c.argv0, c.searchPath, root_), c.expected) << c.name;
  }
}
#endif

// The order is argument, then DatabasePath from the settings, then data/bizmain.mdb beside the
// program. The databases are not created here, since only the chosen path is compared.
TEST_F(StartupTest, DatabaseFromArgumentSettingOrBesideTheProgram) {
  const QString program = root_ + QStringLiteral("/app");
  const QString working = root_ + QStringLiteral("/current");
  const QString iniWithPath = root_ + QStringLiteral("/with.ini");
  const QString iniAbsolute = root_ + QStringLiteral("/absolute.ini");
  const QString iniWithout = root_ + QStringLiteral("/without.ini");
  // Each QSettings is a temporary whose destructor writes the file at the end of the statement, so
  // the INI files are on disk before ChooseDatabasePath reads them.
  QSettings(iniWithPath, QSettings::IniFormat).setValue(QStringLiteral("DatabasePath"), QStringLiteral("db/shop.mdb"));
  QSettings(iniAbsolute, QSettings::IniFormat).setValue(QStringLiteral("DatabasePath"), root_ + QStringLiteral("/srv/x.mdb"));
  QSettings(iniWithout, QSettings::IniFormat).setValue(QStringLiteral("DatabasePassword"), QStringLiteral("abc"));

  struct Case {
    const char* name;
    QStringList arguments;
    QString ini;
    QString expected;
  };
  for (const Case& c :
       {Case{"nothing given", {}, root_ + QStringLiteral("/missing.ini"), program + QStringLiteral("/data/bizmain.mdb")},
        Case{"setting without the key", {}, iniWithout, program + QStringLiteral("/data/bizmain.mdb")},
        Case{"relative setting: beside the program", {}, iniWithPath, program + QStringLiteral("/db/shop.mdb")},
        Case{"absolute setting", {}, iniAbsolute, root_ + QStringLiteral("/srv/x.mdb")},
        Case{"argument before the setting", {QStringLiteral("../other.mdb")}, iniWithPath,
             root_ + QStringLiteral("/other.mdb")},
        Case{"absolute argument", {root_ + QStringLiteral("/a.mdb")}, iniWithPath, root_ + QStringLiteral("/a.mdb")}}) {
    // Relative paths have two bases. The setting "db/shop.mdb" is taken from the program's folder
    // and gives root_/app/db/shop.mdb, while the argument "../other.mdb" is taken from the working
    // folder root_/current and gives root_/other.mdb.
    EXPECT_EQ(ChooseDatabasePath(c.arguments, c.ini, program, working), QDir::toNativeSeparators(c.expected))
        << c.name;
  }
}

// The standard buttons' own texts come in Chinese for a Chinese system.
TEST_F(StartupTest, QtTranslationsForTheSystemLanguage) {
  ASSERT_TRUE(LoadQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)))
      << "Qt's translations are not installed (Debian: qt6-translations-l10n)";
  // translate returns the source text when no installed translator knows this context and text, so
  // "Cancel" coming back would mean the translations were loaded but not in effect.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
  // Takes the Chinese texts out again so that they do not stay for later tests in this process. It
  // finds the translators only because LoadQtTranslations makes them children of the application;
  // keep that parent if the loading changes.
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  // A language without Qt translations must be reported as false, not as a success that leaves the
  // buttons untranslated.
  EXPECT_FALSE(LoadQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Swahili, QLocale::Kenya)));
}

}  // namespace
}  // namespace datatidy_gui_test
