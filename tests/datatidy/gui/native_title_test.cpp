// The title bar of the real program under an X server reads exactly the
// caption: Qt appends the application's display name to native titles when
// one is set, and the operator must see "数据优化修复" alone. Needs Xvfb,
// xdotool and xprop; skipped where they are missing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include "gui_test_support.h"

namespace datatidy_gui_test {
namespace {

// Runs a program to its end and returns its standard output.
QString Output(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForFinished(10000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class DialogNativeTitleTest : public ScratchDir {
 protected:
  void TearDown() override {
    for (QProcess* p : {&program_, &server_}) {
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
      }
    }
    ScratchDir::TearDown();
  }

  // An X server of our own. It picks a display nobody uses and tells us
  // which (-displayfd). It keeps its abstract socket: clients try that name
  // first, and the server passes over a display whose abstract name another
  // server (in another container, say) already holds. Returns its number.
  int StartServer(const QString& xvfb) {
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && server_.state() != QProcess::NotRunning && !server_.canReadLine())
      server_.waitForReadyRead(100);
    if (!server_.canReadLine()) return -1;
    bool ok = false;
    const int display = QString::fromLatin1(server_.readLine()).trimmed().toInt(&ok);
    return ok ? display : -1;
  }

  QProcess server_;
  QProcess program_;
};

TEST_F(DialogNativeTitleTest, TitleBarReadsExactlyTheCaption) {
#if defined(__SANITIZE_THREAD__)
  // The window system, not threads, is under test here; a program built for
  // ThreadSanitizer started from a test reports on its own and is checked
  // by the other builds.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
  if (xvfb.isEmpty() || xdotool.isEmpty() || xprop.isEmpty()) GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
  const int display = StartServer(xvfb);
  ASSERT_GE(display, 0) << "no X server could be started";

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  program_.setProcessEnvironment(environment);
  program_.setProcessChannelMode(QProcess::MergedChannels);
  program_.start(QStringLiteral(DATATIDY_EXE), {databasePath_});
  ASSERT_TRUE(program_.waitForStarted(10000));

  // Generous: a sanitizer build starting beside other tests on two cores
  // has taken more than 20 s to map its window.
  // The server is ours alone, so the window is found by its caption (a
  // match anywhere in the title, so a decorated title is found and then
  // fails below) rather than by the process id a window may not carry.
  QString window;
  QDeadlineTimer deadline(60000);
  while (window.isEmpty() && !deadline.hasExpired() && program_.state() == QProcess::Running) {
    window = Output(xdotool, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("数据优化修复")},
                    environment)
                 .section(u'\n', 0, 0);
    if (window.isEmpty()) QThread::msleep(100);
  }
  if (window.isEmpty()) {
    // Say what the server holds and what the program said, so a failure
    // far away can be read.
    const QString tree = Output(QStandardPaths::findExecutable(QStringLiteral("xwininfo")),
                                {QStringLiteral("-root"), QStringLiteral("-tree")}, environment);
    FAIL() << "the dialog did not appear" << (program_.state() == QProcess::Running ? "" : " (the program ended)")
           << "\nprogram said: " << program_.readAll().toStdString() << "\nwindows: " << tree.toStdString();
  }

  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    const QString line =
        Output(xprop, {QStringLiteral("-id"), window, QStringLiteral("-notype"), QString::fromLatin1(property)},
               environment);
    const qsizetype open = line.indexOf(u'"');
    const qsizetype close = line.lastIndexOf(u'"');
    ASSERT_GT(close, open) << line.toStdString();
    EXPECT_EQ(line.mid(open + 1, close - open - 1).toStdString(), "数据优化修复") << property;
  }
}

}  // namespace
}  // namespace datatidy_gui_test
