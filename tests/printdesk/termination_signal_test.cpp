// The session's end signals the console (SIGTERM at logout, SIGINT, SIGHUP):
// it must close as 退出 does and let go of its serial port, lock file and
// all, so that the next program can open the port.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/pseudo_terminal.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;

// The lock files (LCK..name) that name `pid` as their owner, in the folders
// where Qt puts them.
QStringList LockFilesOf(qint64 pid) {
  QStringList found;
  for (const QString& folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QStringLiteral("/tmp"),
                                QStringLiteral("/var/tmp")}) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == QByteArray::number(pid))
        found << file.fileName();
    }
  }
  return found;
}

TEST(ConsoleTerminationTest, SignalsCloseTheConsoleAndReleaseItsSerialPort) {
  int argc = 1;
  char name[] = "printdesk_signal_tests";
  char* argv[] = {name, nullptr};
  const QCoreApplication application(argc, argv);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test_support::PseudoTerminal port;
    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PRINTDESK_COM1"), QString::fromStdString(port.devicePath()));
    console.setProcessEnvironment(environment);
    console.start(QStringLiteral(PRINTDESK_EXE), {});
    ASSERT_TRUE(console.waitForStarted());

    // The console holds COM1 once its lock file is there.
    QStringList locks;
    for (int attempt = 0; attempt < 300 && locks.isEmpty(); ++attempt) {
      std::this_thread::sleep_for(100ms);
      locks = LockFilesOf(console.processId());
    }
    ASSERT_FALSE(locks.isEmpty()) << "the console never opened its port";
    QSerialPort held;
    held.setPortName(QString::fromStdString(port.devicePath()));
    EXPECT_FALSE(held.open(QIODevice::WriteOnly)) << "the port is the console's";

    ::kill(static_cast<pid_t>(console.processId()), signal);
    ASSERT_TRUE(console.waitForFinished(20000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << "ended as 退出 ends it, not killed";
    EXPECT_EQ(console.exitCode(), 0);
    for (const QString& lock : locks) EXPECT_FALSE(QFile::exists(lock)) << lock.toStdString();

    // A second program may have the port now.
    QSerialPort next;
    next.setPortName(QString::fromStdString(port.devicePath()));
    EXPECT_TRUE(next.open(QIODevice::WriteOnly)) << next.errorString().toStdString();
  }
}

}  // namespace
}  // namespace printdesk
