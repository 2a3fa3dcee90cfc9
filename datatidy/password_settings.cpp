#include "datatidy/password_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "datatidy/core/password_protection.h"

namespace {
const QString kKey = QStringLiteral("DatabasePassword");
}

PasswordSettings::PasswordSettings(QString iniPath) : path_(std::move(iniPath)) {}

QString PasswordSettings::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/datatidy.ini");
}

PasswordSettings::Loaded PasswordSettings::Load() const {
  if (!QFileInfo::exists(path_)) return {};
  // QSettings reads an unreadable file as an empty one; the operator must
  // hear of it instead of being asked for a password that is configured.
  if (QFile file(path_); !file.open(QIODevice::ReadOnly)) return {Status::CannotRead, {}};
  if (datatidy::IsReadableByOthers(path_.toStdString())) return {Status::ReadableByOthers, {}};

  const QSettings settings(path_, QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return {Status::CannotRead, {}};
  if (!settings.contains(kKey)) return {};
  const QString stored = settings.value(kKey).toString();
  if (stored.isEmpty()) return {Status::Ok, {}};
  const std::optional<std::string> password = datatidy::UnprotectPassword(stored.toStdString());
  if (!password) return {Status::Unreadable, {}};
  Loaded loaded{Status::Ok, QString::fromStdString(*password)};
  if (!datatidy::IsProtectedPassword(stored.toStdString())) Save(loaded.password);
  return loaded;
}

bool PasswordSettings::Save(const QString& password) const {
  try {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Owner-only before the value is written, and again after QSettings has
    // replaced the file.
    datatidy::RestrictToOwner(path_.toStdString());
    {
      QSettings settings(path_, QSettings::IniFormat);
      // An empty password has nothing to protect; stored empty, it says
      // that the database has none.
      const QString stored =
          password.isEmpty() ? QStringLiteral("")
                             : QString::fromStdString(datatidy::ProtectPassword(password.toStdString()));
      settings.setValue(kKey, stored);
      settings.sync();
      if (settings.status() != QSettings::NoError) return false;
    }
    datatidy::RestrictToOwner(path_.toStdString());
    return true;
  } catch (...) {
    return false;
  }
}
