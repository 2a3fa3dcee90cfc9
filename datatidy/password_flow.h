// Where the password of a compaction comes from: the settings file, else
// the operator. A stored password that does not open the database is asked
// for again; a typed one is saved once it has opened the database.
#pragma once

#include <QObject>
#include <QString>

#include "datatidy/core/compact_jet_database.h"

class QWidget;

namespace datatidy {

class PasswordFlow : public QObject {
  Q_OBJECT

 public:
  // The prompt and the messages are shown over `dialog`, which also owns
  // the flow.
  PasswordFlow(QWidget* dialog, QString settingsPath);

  const QString& settingsPath() const { return settingsPath_; }
  void setSettingsPath(const QString& path) { settingsPath_ = path; }

  // Hands out the stored password, asks for one when none is stored, or
  // reports a settings file that cannot be used (then nothing follows).
  void Begin();
  // Called when the run with the password handed out last has ended. True
  // when the stored password was refused and is being asked for again: the
  // run's own message is then left out.
  bool Settle(CompactOutcome outcome);

 signals:
  // A password to compact with; the run is to start now.
  void passwordChosen(const QString& password);

 private:
  enum class Source { Stored, Typed };

  void Ask(const QString& note);
  void Choose(const QString& password, Source source);

  QWidget* dialog_;
  QString settingsPath_;
  QString pending_;  // handed out, not yet settled
  Source source_ = Source::Stored;
};

}  // namespace datatidy
