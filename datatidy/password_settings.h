// The tool's one setting, DatabasePassword, in "datatidy.ini" of the user's
// configuration directory. The value is never logged or shown.
#pragma once

#include <QString>

class PasswordSettings {
 public:
  enum class Status {
    Ok,
    NotSet,
    ReadableByOthers,  // refused: a password file must be the owner's alone
    Unreadable,        // protected for another user or machine, or damaged
    CannotRead,        // the file is there but cannot be read
  };
  struct Loaded {
    Status status = Status::NotSet;
    QString password;
  };

  explicit PasswordSettings(QString iniPath = DefaultPath());

  static QString DefaultPath();
  const QString& path() const { return path_; }

  // A plain value that an administrator wrote where the protected form is
  // expected (Windows) is rewritten protected on first use. An empty value
  // is a database without a password (Ok, empty); no key is NotSet.
  Loaded Load() const;
  bool Save(const QString& password) const;

 private:
  QString path_;
};
