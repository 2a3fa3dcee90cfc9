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
#include <optional>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_name.h"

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

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(std::filesystem::current_path() / "scratch", test_support::CurrentTestName());
    root_ = QString::fromStdU16String(scratch_->path().u16string());
    QDir().mkpath(root_ + QStringLiteral("/data"));
    databasePath_ = root_ + QStringLiteral("/data/bizmain.mdb");
    settingsPath_ = root_ + QStringLiteral("/config/datatidy.ini");
  }
  void TearDown() override { scratch_.reset(); }

  void PlaceDatabase(const char* fixture = kPasswordDatabase) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(FIXTURES_DIR "/") + QString::fromUtf8(fixture), databasePath_));
    QFile::setPermissions(databasePath_, QFile::ReadOwner | QFile::WriteOwner);
  }

  QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::optional<test_support::ScratchDir> scratch_;
  QString root_;
  QString databasePath_;
  QString settingsPath_;
};

}  // namespace datatidy_gui_test
