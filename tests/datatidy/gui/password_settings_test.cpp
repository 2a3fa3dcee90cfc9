/*
 * Checks how a saved database password is stored and read back, and when a settings file is
 * refused. One test goes through Save and Load; the others put raw INI text on disk with chosen
 * permissions and then load it, so the reader is also tried on files Save did not write.
 */
#include "datatidy/password_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "gui_test_support.h"

namespace datatidy_gui_test {
namespace {

using Status = PasswordSettings::Status;

class PasswordSettingsTest : public ScratchDir {
 protected:
  // Writing truncates the file, so one test can call this repeatedly; that needs the owner's write
  // bit in each permission set passed. Permissions are set last, once the content is closed.
  void WriteIni(const QByteArray& text, QFile::Permissions permissions) {
    QDir().mkpath(QFileInfo(settingsPath_).absolutePath());
    QFile file(settingsPath_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QFile::setPermissions(settingsPath_, permissions);
  }
};

TEST_F(PasswordSettingsTest, SavedPasswordComesBackFromAnOwnerOnlyFile) {
  const PasswordSettings settings(settingsPath_);
  EXPECT_EQ(settings.Load().status, Status::NotSet);
  // No password at all is remembered as such, not as "not set".
  ASSERT_TRUE(settings.Save(QString()));
  EXPECT_EQ(settings.Load().status, Status::Ok);
  EXPECT_TRUE(settings.Load().password.isEmpty());
  ASSERT_TRUE(settings.Save(QStringLiteral("abcdefghijkl")));
  const PasswordSettings::Loaded loaded = settings.Load();
  EXPECT_EQ(loaded.status, Status::Ok);
  EXPECT_EQ(loaded.password, QStringLiteral("abcdefghijkl"));
#ifdef Q_OS_WIN
  EXPECT_FALSE(ReadAll(settingsPath_).contains("abcdefghijkl"));
#else
  // Qt also reports the current user's rights, in the 0x0700 bits. An owner-only file may read as
  // 0x6600; the mask leaves 0x6000, which is ReadOwner | WriteOwner, and any group, other or
  // execute bit would break the equality.
  EXPECT_EQ(QFile::permissions(settingsPath_) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
#endif
}

// What an administrator writes by hand, as the documentation says.
TEST_F(PasswordSettingsTest, ReadsTheKeyAnAdministratorWrote) {
  WriteIni("[General]\nDatabasePassword=abcdefghijkl\n", QFile::ReadOwner | QFile::WriteOwner);
  const PasswordSettings::Loaded loaded = PasswordSettings(settingsPath_).Load();
  EXPECT_EQ(loaded.status, Status::Ok);
  EXPECT_EQ(loaded.password, QStringLiteral("abcdefghijkl"));
}

#ifndef Q_OS_WIN
TEST_F(PasswordSettingsTest, RefusesWhatCannotBeTrusted) {
  struct Case {
    const char* name;
    QByteArray text;
    QFile::Permissions permissions;
    Status expected;
  };
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
  for (const Case& c :
       {Case{"readable by the group", "[General]\nDatabasePassword=abcdefghijkl\n",
             ownerOnly | QFile::ReadGroup, Status::ReadableByOthers},
        Case{"readable by everyone", "[General]\nDatabasePassword=abcdefghijkl\n",
             ownerOnly | QFile::ReadOther, Status::ReadableByOthers},
        Case{"protected on Windows", "[General]\nDatabasePassword=dpapi:AQAAANCMnd8B\n", ownerOnly,
             Status::Unreadable},
        Case{"no key", "[General]\nOther=1\n", ownerOnly, Status::NotSet},
        Case{"empty value: a database without a password", "[General]\nDatabasePassword=\n", ownerOnly,
             Status::Ok}}) {
    WriteIni(c.text, c.permissions);
    const PasswordSettings::Loaded loaded = PasswordSettings(settingsPath_).Load();
    EXPECT_EQ(loaded.status, c.expected) << c.name;
    // Holds for refused files too: a password that is present in the text must not be handed out
    // beside an error status.
    EXPECT_TRUE(loaded.password.isEmpty()) << c.name;
  }
}
#endif

}  // namespace
}  // namespace datatidy_gui_test
