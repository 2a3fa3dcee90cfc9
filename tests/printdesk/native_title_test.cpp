// The title bar as the window system shows it: the real program on a virtual
// X server, its title read back from the server (_NET_WM_NAME), since Qt may
// decorate the caption on its way there.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace printdesk {
namespace {

using namespace std::chrono_literals;

QString Output(const QString& program, const QStringList& arguments, const QString& display) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(ConsoleNativeTitleTest, TitleBarReadsExactlyTheCaption) {
  int argc = 1;
  char name[] = "printdesk_title_tests";
  char* argv[] = {name, nullptr};
  const QCoreApplication application(argc, argv);
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xvfb.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "needs Xvfb and xdotool";

  // The server picks a free display and writes its number to our pipe.
  QProcess server;
  server.start(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  if (!server.waitForReadyRead(10000)) GTEST_SKIP() << "no X server could be started";
  const QString display = QStringLiteral(":") + QString::fromLatin1(server.readAllStandardOutput()).trimmed();

  QProcess console;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("PRINTDESK_COM1"), QStringLiteral("/nonexistent/tty"));
  console.setProcessEnvironment(environment);
  console.start(QStringLiteral(PRINTDESK_EXE), {});
  ASSERT_TRUE(console.waitForStarted());

  // getwindowname reads _NET_WM_NAME, falling back to WM_NAME.
  QString title;
  for (int attempt = 0; attempt < 100 && title.isEmpty(); ++attempt) {
    std::this_thread::sleep_for(100ms);
    const QString window = Output(xdotool, {"search", "--name", "KX-T200"}, display).section('\n', 0, 0);
    if (!window.isEmpty()) title = Output(xdotool, {"getwindowname", window}, display);
  }
  console.kill();
  console.waitForFinished();
  server.terminate();
  server.waitForFinished();
  EXPECT_EQ(title, QStringLiteral("KX-T200串/并口打印机演示程序(Vesta版 V1.5)"));
}

}  // namespace
}  // namespace printdesk
