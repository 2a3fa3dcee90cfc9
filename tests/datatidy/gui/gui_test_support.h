// Shared by the dialog tests: a scratch folder with the database and the
// settings file, and waiting on the event loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <filesystem>
#include <functional>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_test.h"

namespace datatidy_gui_test {

inline const char kPasswordDatabase[] = "jet4/mdbreader-password-V2000_with-password.mdb";

// Runs the event loop until `done` holds or half a minute has passed.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 30000) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// The message box on screen, if any.
inline QMessageBox* ShownMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  }
  return nullptr;
}

// A folder of the test's own with room for the database and the settings
// file where the dialog looks for them.
class ScratchDir : public test_support::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    root_ = QString::fromStdU16String(scratch_->path().u16string());
    QDir().mkpath(root_ + QStringLiteral("/data"));
    databasePath_ = root_ + QStringLiteral("/data/bizmain.mdb");
    settingsPath_ = root_ + QStringLiteral("/config/datatidy.ini");
  }

  void PlaceDatabase(const char* fixture = kPasswordDatabase) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(FIXTURES_DIR "/") + QString::fromUtf8(fixture), databasePath_));
    QFile::setPermissions(databasePath_, QFile::ReadOwner | QFile::WriteOwner);
  }

  static QByteArray ReadAll(const QString& path) {
    return QByteArray::fromStdString(test_support::ReadAll(std::filesystem::path(path.toStdU16String())));
  }

  QString root_;
  QString databasePath_;
  QString settingsPath_;
};

}  // namespace datatidy_gui_test
