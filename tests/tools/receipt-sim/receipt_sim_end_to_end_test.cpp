// The console printing on the virtual receipt printer: a real window on the
// offscreen platform, real clicks, and receipt-sim on the other end of a
// pseudo-terminal, a named pipe and a TCP port. The transcript must show
// exactly what was printed, on each port, in order.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "printdesk/unit1.h"
#include "printdesk/widgets/tspinedit.h"

namespace {

std::vector<std::string> ReadLines(const QString& path) {
  QFile file(path);
  std::vector<std::string> lines;
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

std::vector<std::string> ForPort(const std::vector<std::string>& lines, const std::string& port) {
  std::vector<std::string> selected;
  for (const std::string& line : lines)
    if (line.rfind(port + " ", 0) == 0) selected.push_back(line);
  return selected;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(5);
  }
  return true;
}

class ReceiptSimEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    transcript_ = dir_.filePath(QStringLiteral("transcript.txt"));
    const QString com1 = dir_.filePath(QStringLiteral("com1"));
    const QString lpt1 = dir_.filePath(QStringLiteral("lpt1"));
    const QString log = dir_.filePath(QStringLiteral("receipt-sim.log"));
    // posix_spawn rather than QProcess: after a QProcess start ThreadSanitizer
    // missed the serial component's locks in this process and reported its
    // locked queue as a race. The output goes to a file, so that a crashed
    // test leaves no pipe of ctest's open behind it.
    const std::vector<std::string> args = {
        RECEIPT_SIM_PATH, "--serial-link", com1.toStdString(), "--parallel", lpt1.toStdString(),
        "--tcp", "0", "--transcript", transcript_.toStdString()};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&sim_, RECEIPT_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    QByteArray started;
    ASSERT_TRUE(WaitFor([&] {
      QFile file(log);
      started = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
      return started.contains("receipt-sim: ready\n");
    })) << "receipt-sim did not start";
    // The free port it took, as the operator reads it at start-up.
    const QByteArray networkLine = "receipt-sim: network port ";
    const qsizetype at = started.indexOf(networkLine);
    ASSERT_GE(at, 0) << started.toStdString();
    network_ = QString::fromUtf8(started.mid(at + networkLine.size()).split('\n').front());
    qputenv("PRINTDESK_COM1", com1.toLocal8Bit());
    qputenv("PRINTDESK_LPT1", lpt1.toLocal8Bit());
  }

  void TearDown() override {
    qunsetenv("PRINTDESK_COM1");
    qunsetenv("PRINTDESK_LPT1");
    if (sim_ > 0) {
      kill(sim_, SIGKILL);
      waitpid(sim_, nullptr, 0);
    }
  }

  // Ends receipt-sim the way an operator would, so that it reports any line
  // still waiting for its line feed.
  void stopSim() {
    ASSERT_EQ(kill(sim_, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(sim_, &status, 0), sim_);
    sim_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  QTemporaryDir dir_;
  QString transcript_;
  QString network_;  // "127.0.0.1:PORT"
  pid_t sim_ = 0;
};

TEST_F(ReceiptSimEndToEnd, EveryPrintJobOfEveryPortReachesTheVirtualPrinter) {
  printdesk::TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* lineText = form.findChild<QComboBox*>(QStringLiteral("Edit1"));
  auto* lineCount = form.findChild<printdesk::TSpinEdit*>(QStringLiteral("SpinEdit1"));
  auto* status = form.findChild<QLabel*>(QStringLiteral("Label1"));
  auto* parallelPort = form.findChild<QComboBox*>(QStringLiteral("ComboBox3"));
  ASSERT_TRUE(lineText && lineCount && status && parallelPort);
  auto click = [&](const char* name) {
    auto* button = form.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  };

  lineCount->setValue(3);
  struct Job {
    const char* serialButton;
    const char* parallelButton;
    QString text;
  };
  const Job jobs[] = {
      {"BitBtn1", "BitBtn3", QStringLiteral("Hello!Print on KXT200.")},
      {"BitBtn1", "BitBtn3", QStringLiteral("欢迎使用打印机测试程序!")},
      {"BitBtn5", "BitBtn4", QStringLiteral("abc")},
      {"Button1", "Button2", QStringLiteral("abc")},
  };
  // The serial side first, then the parallel side with the same jobs, on
  // LPT1 and then on the network printer typed in the same field.
  for (const Job& job : jobs) {
    lineText->setEditText(job.text);
    click(job.serialButton);
  }
  for (const QString& parallelName : {QStringLiteral("LPT1"), network_}) {
    parallelPort->setEditText(parallelName);
    for (const Job& job : jobs) {
      lineText->setEditText(job.text);
      click(job.parallelButton);
    }
    // The parallel jobs run one after another off the window's thread.
    EXPECT_TRUE(WaitFor([&] { return form.parallelJobsDone(); }));
    EXPECT_EQ(status->text(), parallelName + QStringLiteral(" 数据已经发送"));
  }

  const auto expected = [](const std::string& port, const std::string& title) {
    const std::string pad = port + std::string(9 - port.size(), ' ');
    return std::vector<std::string>{
        pad + "text    Hello!Print on KXT200.",
        pad + "text    欢迎使用打印机测试程序!",
        pad + "text    第1行----- " + title + " -----",
        pad + "text    第2行:abc",
        pad + "text    第3行:abc",
        pad + "drawer  pin 2, on 120 ms, off 510 ms",
    };
  };
  // The serial component sends from its own thread; wait for the printer.
  EXPECT_TRUE(WaitFor([&] { return ReadLines(transcript_).size() >= 18; }))
      << ReadLines(transcript_).size() << " lines printed";
  form.close();
  stopSim();

  const std::vector<std::string> lines = ReadLines(transcript_);
  EXPECT_EQ(ForPort(lines, "serial"), expected("serial", "串口打印"));
  EXPECT_EQ(ForPort(lines, "parallel"), expected("parallel", "并口打印"));
  EXPECT_EQ(ForPort(lines, "network"), expected("network", "并口打印"));
  EXPECT_EQ(lines.size(), 18u);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
