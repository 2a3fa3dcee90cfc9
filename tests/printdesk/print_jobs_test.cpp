/*
 * Clicks the buttons of the main window and checks, job by job, the bytes that arrive and the text
 * left in the status line. Serial output is read back from the fixture's com1; parallel output
 * ends in a file, a FIFO or a loopback TCP listener. Parallel jobs go on after the click has
 * returned, so a test calls WaitForParallelJobs before it looks at the result. The PRINTDESK_LPT
 * variables that some tests set belong to the whole process and are unset again at the end of
 * those tests.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "console_fixture.h"
#include "printdesk/core/tcp_printer_port.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"
#include "tests/support/loopback_tcp.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleTest;
using testing::kDrawerPulse;
using testing::kFan;
using testing::kParallelHeader;
using testing::kSerialHeader;
using testing::Numbered;
using testing::ReadFile;
using testing::WaitForParallelJobs;

// Put into the status line before a click, so that a job which reports nothing can be told from
// one that writes its own text.
const QString kUntouched = QStringLiteral("------------");

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Widget and count are borrowed and must outlive the counter: the destructor still calls the
  // widget, so a test has to destroy the counter before the window.
  PaintCounter(QWidget* widget, int& paints) : QObject(nullptr), widget_(widget), paints_(paints) {
    widget_->installEventFilter(this);
  }
  ~PaintCounter() override { widget_->removeEventFilter(this); }

 protected:
  // Returning false passes the event on, so the widget paints as it would without the counter.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  QWidget* widget_;
  int& paints_;
};

// A line as typed into the window, with the GBK bytes the printer should get for it.
struct Text {
  QString typed;
  std::string gbk;
};
// The last text mixes widths: eleven characters of two bytes each and an exclamation mark of one
// byte, 23 bytes in all.
const Text kTexts[] = {{"abc", "abc"},
                       {"繁繁", kFan + kFan},
                       {"欢迎使用打印机测试程序!",
                        "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xB4\xF2\xD3\xA1\xBB\xFA\xB2\xE2\xCA\xD4"
                        "\xB3\xCC\xD0\xF2!"}};

enum class Port { Serial, Parallel };

// One button, the line count to set before its click, and functions that turn a line text into the
// expected bytes and report. This lets a single loop run the buttons against the texts.
struct Job {
  const char* name;
  Port port;
  std::function<void(TForm1&)> click;
  int lineCount;
  // Expected bytes and report for a line text; an empty report means the
  // status line keeps its text.
  std::function<std::string(const Text&)> bytes;
  // The port name is passed in because the single parallel jobs begin their report with it; the
  // other jobs ignore it.
  std::function<QString(const Text&, const QString& parallelName)> report;
};

std::string Run(const std::string& header, const Text& text, int lines) {
  std::string bytes = header;
  for (int i = 2; i <= lines; ++i) bytes += Numbered(i, text.gbk);
  return bytes;
}

// Only the report of the last line is expected to remain: three lines of abc give 第3行:已经发送abc. A
// run of one line gives an empty string, meaning that the status line was not touched.
QString RunReport(const Text& text, int lines) {
  return lines <= 1 ? QString() : QStringLiteral("第%1行:已经发送").arg(lines) + text.typed;
}

// Builds ten jobs: four single ones, then two multi-line buttons at three line counts each. The
// single jobs run with the count at 20 though their expected bytes ignore it, so a count that
// leaked into them would show.
std::vector<Job> Jobs() {
  std::vector<Job> jobs{
      {"BitBtn1", Port::Serial, [](TForm1& w) { w.BitBtn1->click(); }, 20,
       [](const Text& t) { return t.gbk + "\n"; },
       [](const Text& t, const QString&) { return QStringLiteral("已经发送") + t.typed; }},
      {"Button1", Port::Serial, [](TForm1& w) { w.Button1->click(); }, 20,
       [](const Text&) { return kDrawerPulse; },
       [](const Text&, const QString&) { return QStringLiteral("已经发送 开钱箱"); }},
      {"BitBtn3", Port::Parallel, [](TForm1& w) { w.BitBtn3->click(); }, 20,
       [](const Text& t) { return t.gbk + "\n"; },
       [](const Text&, const QString& name) { return name + QStringLiteral(" 数据已经发送"); }},
      {"Button2", Port::Parallel, [](TForm1& w) { w.Button2->click(); }, 20,
       [](const Text&) { return kDrawerPulse; },
       [](const Text&, const QString& name) { return name + QStringLiteral(" 数据已经发送"); }},
  };
  // One line covers the run that ends with the header, two and three the numbered lines. The
  // lambdas capture lines by value because they are called long after this loop has ended.
  for (int lines : {1, 2, 3}) {
    jobs.push_back({"BitBtn5", Port::Serial, [](TForm1& w) { w.BitBtn5->click(); }, lines,
                    [lines](const Text& t) { return Run(kSerialHeader, t, lines); },
                    [lines](const Text& t, const QString&) { return RunReport(t, lines); }});
    jobs.push_back({"BitBtn4", Port::Parallel, [](TForm1& w) { w.BitBtn4->click(); }, lines,
                    [lines](const Text& t) { return Run(kParallelHeader, t, lines); },
                    [lines](const Text& t, const QString&) { return RunReport(t, lines); }});
  }
  return jobs;
}

using PrintJobsTest = ConsoleTest;

// Five serial jobs by three texts and five parallel jobs by three texts and two destinations make
// 45 clicks on one window, so state left over from one job would disturb the next.
TEST_F(PrintJobsTest, EveryJobSendsItsBytesAndReportsThem) {
  TForm1& window = makeForm();
  // Each parallel job goes to a file and to a network printer, which must
  // receive the same bytes, one connection a job.
  test_support::TcpRecorder networkPrinter;
  const QString network = QString::fromStdString(networkPrinter.address());
  // The recorder keeps the jobs it has received, so the expected total rises by one with each
  // network job, up to 15, and the newest is the last entry.
  std::size_t networkJobs = 0;
  for (const Job& job : Jobs()) {
    for (const Text& text : kTexts) {
      // A serial job gets the file name as well, merely so that the loop runs once; its expected
      // bytes and report do not use the name.
      for (const QString& parallelName : job.port == Port::Serial ? QStringList{parallelFile}
                                                                  : QStringList{parallelFile, network}) {
        SCOPED_TRACE(std::string(job.name) + " lines " + std::to_string(job.lineCount) + " text " +
                     text.typed.toStdString() + " to " + parallelName.toStdString());
        window.ComboBox3->setEditText(parallelName);
        window.Edit1->setEditText(text.typed);
        window.SpinEdit1->setValue(job.lineCount);
        window.setStatus(kUntouched);
        // A file left by the previous job could otherwise pass for the output of this one.
        QFile::remove(parallelFile);
        job.click(window);
        ASSERT_TRUE(WaitForParallelJobs(window));

        const std::string expected = job.bytes(text);
        if (job.port == Port::Serial) {
          // Reads no more than the expected count. Surplus bytes stay behind and spoil the next
          // serial comparison, or the quiet check after the loops.
          EXPECT_EQ(com1.read(expected.size()), expected);
        } else if (parallelName == parallelFile) {
          EXPECT_EQ(ReadFile(parallelFile), expected);
        } else {
          const auto jobs = networkPrinter.jobs(++networkJobs);
          ASSERT_EQ(jobs.size(), networkJobs);
          EXPECT_EQ(jobs.back().bytes, expected);
          EXPECT_FALSE(jobs.back().reset) << "a finished job ends its connection in order";
        }
        const QString report = job.report(text, parallelName);
        EXPECT_EQ(window.status(), report.isEmpty() ? kUntouched : report);
      }
    }
  }
  EXPECT_EQ(com1.readUntilQuiet(100ms), "") << "nothing beyond the expected bytes";
}

TEST_F(PrintJobsTest, SerialJobsReportRefusedSends) {
  TForm1& window = makeForm();
  window.ComboBox1->setEditText("CO");  // no such port: the link stays closed
  window.Edit1->setEditText("abc");
  window.SpinEdit1->setValue(3);
  struct Case {
    std::function<void()> click;
    QString report;
  };
  for (const Case& c : {Case{[&] { window.BitBtn1->click(); }, "abc发送失败"},
                        Case{[&] { window.Button1->click(); }, "开钱箱 发送失败"},
                        Case{[&] { window.BitBtn5->click(); }, "第3行:abc发送失败"}}) {
    window.setStatus(kUntouched);
    c.click();
    // Checked without waiting, since a serial job has to have reported by the time its click
    // returns.
    EXPECT_EQ(window.status(), c.report);
  }
}

TEST_F(PrintJobsTest, SerialLinesAreSentWholeHoweverLongAndEmptyTextIsALineFeed) {
  TForm1& window = makeForm();
  // A fast line, so that 70 KB pass in a moment.
  window.ComboBox2->setEditText(QStringLiteral("921600"));
  const QString longText(70000, QLatin1Char('x'));
  window.Edit1->setEditText(longText);
  window.BitBtn1->click();
  // At ten bits a byte, 921600 baud carries 92,160 bytes a second, so these 70,001 bytes need
  // about 0.8 seconds; at 9600 they would need 73.
  EXPECT_EQ(com1.read(70001), std::string(70000, 'x') + "\n");

  window.Edit1->setEditText(QString());
  window.BitBtn1->click();
  EXPECT_EQ(com1.read(1), "\n");
  EXPECT_EQ(window.status(), QStringLiteral("已经发送"));
}

TEST_F(PrintJobsTest, ParallelFailuresReportThePortGiveTheReasonAndCreateNothing) {
  TForm1& window = makeForm();
  window.SpinEdit1->setValue(3);
  // Port names must not become files in the working folder.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QString missingDevice = QStringLiteral("/dev/printdesk-no-such-lp");
  // Leads LPT2 to a path that does not exist. The status line must still show the name as typed,
  // while the tooltip names the device behind it.
  qputenv("PRINTDESK_LPT2", missingDevice.toUtf8());
  const QString unwritable = dir.filePath("no-such-folder/lpt.out");
  const test_support::RefusingTcpPort refusing;
  const QString refusingPrinter = QString::fromStdString(refusing.address());
  struct Case {
    QString name;
    QString reason;  // the status line's tooltip
  };
  const QString noSuchPort = QStringLiteral(": no such parallel port (LPT1 and LPT2 are the ports)");
  const QString noSuchTcpPort = QStringLiteral(": no such TCP port (ports run from 1 to 65535)");
  for (const Case& c : {Case{unwritable, unwritable + ": No such file or directory"},
                        Case{QString(), "no parallel port named"},
                        Case{"LPT2", missingDevice + ": No such file or directory"},
                        // A USB printer unplugged since the list was made.
                        Case{missingDevice, missingDevice + ": No such file or directory"},
                        Case{"LPT9", "LPT9" + noSuchPort}, Case{"lpt3", "lpt3" + noSuchPort},
                        Case{refusingPrinter, refusingPrinter + ": Connection refused"},
                        Case{"printer:0", "printer:0" + noSuchTcpPort}}) {
    // BitBtn4 is set to three lines, yet its failure must read like that of the single jobs,
    // without a line number. The casts give the list one element type, as the buttons have
    // different classes.
    for (QAbstractButton* job : {static_cast<QAbstractButton*>(window.BitBtn3), 
                                 static_cast<QAbstractButton*>(window.Button2),
                                 static_cast<QAbstractButton*>(window.BitBtn4)}) {
      SCOPED_TRACE(c.name.toStdString() + " " + job->objectName().toStdString());
      window.ComboBox3->setEditText(c.name);
      window.setStatus(kUntouched);
      job->click();
      ASSERT_TRUE(WaitForParallelJobs(window));
      EXPECT_EQ(window.status(), c.name + QStringLiteral(" 数据发送失败"));
      EXPECT_EQ(window.Label1->toolTip(), c.reason);
    }
  }
  // The folder is also the working folder at this point, so a port name opened as a relative file
  // would turn up here. QDir::System makes FIFOs and other special files count too.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList()) << "nothing is created where a job fails";
  EXPECT_FALSE(QFile::exists(missingDevice)) << "nor in /dev";
  // The working folder belongs to the process, so later tests would start in this one if it were
  // not put back.
  ASSERT_TRUE(QDir::setCurrent(previous));
  qunsetenv("PRINTDESK_LPT2");

  window.ComboBox3->setEditText(parallelFile);
  window.BitBtn3->click();
  ASSERT_TRUE(WaitForParallelJobs(window));
  EXPECT_EQ(window.status(), parallelFile + QStringLiteral(" 数据已经发送"));
  EXPECT_EQ(window.Label1->toolTip(), QString()) << "a success clears the reason";
}

// Needs the broken pipe signal to be ignored in the test process: only then does a write to a FIFO
// without a reader return an error that the job can report, instead of ending the process.
TEST_F(PrintJobsTest, PrinterThatGoesAwayMidRunFailsTheJobInsteadOfEndingTheProgram) {
  TForm1& window = makeForm();
  const QString fifo = dir.filePath("printer");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  // The window exists already and shows LPT1 from the start, so the test also relies on the
  // variable being looked up when the job runs, not when the window is made.
  qputenv("PRINTDESK_LPT1", fifo.toUtf8());
  window.Edit1->setEditText(QString(100, QLatin1Char('x')));
  window.SpinEdit1->setValue(100000);  // some 10 MB, far more than the pipe holds
  // Opened before the job starts, because opening a FIFO for writing blocks or fails while nobody
  // reads it. O_NONBLOCK in turn lets this open return although there is no writer yet.
  const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The printer takes the start of the run, then goes away.
  std::thread printer([reader] {
    std::size_t taken = 0;
    char buffer[4096];
    // About a hundred lines of the run, so the job is well under way when the reader closes. The
    // poll limit of five seconds ends the thread even if no data comes, and join cannot hang.
    while (taken < 10000) {
      pollfd ready{reader, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      const ssize_t got = ::read(reader, buffer, sizeof buffer);
      if (got <= 0) break;
      taken += static_cast<std::size_t>(got);
    }
    ::close(reader);
  });
  window.BitBtn4->click();
  ASSERT_TRUE(WaitForParallelJobs(window, 30s)) << "the job ends once a write has failed";
  printer.join();
  EXPECT_EQ(window.status(), QStringLiteral("LPT1 数据发送失败"));
  EXPECT_EQ(window.Label1->toolTip(), fifo + QStringLiteral(": Broken pipe"));
  qunsetenv("PRINTDESK_LPT1");
}

TEST_F(PrintJobsTest, ParallelPortNamesReachTheirDevicesAndFilesAreEmptiedFirst) {
  TForm1& window = makeForm();
  const QString device = dir.filePath("lp0");
  // A port's device must exist: it is opened, never created.
  ASSERT_TRUE(QFile(device).open(QIODevice::WriteOnly));
  QFile existing(parallelFile);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("earlier contents that must go");
  existing.close();
  qputenv("PRINTDESK_LPT1", device.toUtf8());
  window.Edit1->setEditText("abc");

  window.ComboBox3->setEditText("LPT1");
  window.BitBtn3->click();
  ASSERT_TRUE(WaitForParallelJobs(window));
  EXPECT_EQ(window.status(), QStringLiteral("LPT1 数据已经发送"));
  EXPECT_EQ(ReadFile(device), "abc\n");

  window.ComboBox3->setEditText(parallelFile);
  window.Button2->click();
  ASSERT_TRUE(WaitForParallelJobs(window));
  EXPECT_EQ(ReadFile(parallelFile), kDrawerPulse);
  qunsetenv("PRINTDESK_LPT1");
}

TEST_F(PrintJobsTest, UsbPrintersAreListedAfterTheLptPortsAndPrintAsPicked) {
  ASSERT_TRUE(QDir().mkpath(usbPrinters));
  // The FIFOs take the place of printer device nodes. They must exist before makeForm, as the list
  // is checked right after the window is made.
  const QString lp0 = usbPrinters + QStringLiteral("/lp0");
  const QString lp1 = usbPrinters + QStringLiteral("/lp1");
  ASSERT_EQ(mkfifo(lp0.toUtf8().constData(), 0600), 0);
  ASSERT_EQ(mkfifo(lp1.toUtf8().constData(), 0600), 0);
  TForm1& window = makeForm();
  EXPECT_EQ(window.ComboBox3->currentText(), QStringLiteral("LPT1"));
  QStringList items;
  for (int i = 0; i < window.ComboBox3->count(); ++i) items << window.ComboBox3->itemText(i);
  EXPECT_EQ(items, QStringList({"LPT1", "LPT2", lp0, lp1}));

  // The reading end has to be open before the click, or the job would find a FIFO without a
  // reader.
  const int printer = ::open(lp1.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(printer, 0);
  // Entry 3 is lp1, the last of the four. Picking neither the default nor the first printer shows
  // that the choice decides where the bytes go.
  window.ComboBox3->setCurrentIndex(3);
  window.Edit1->setEditText("abc");
  window.BitBtn3->click();
  ASSERT_TRUE(WaitForParallelJobs(window));
  EXPECT_EQ(window.status(), lp1 + QStringLiteral(" 数据已经发送"));
  // Eight zeroed bytes leave room behind the four expected ones, so the conversion to a string
  // below finds its terminator.
  char received[8] = {};
  EXPECT_EQ(::read(printer, received, sizeof received), 4);
  EXPECT_EQ(std::string(received), "abc\n");
  ::close(printer);
}

TEST_F(PrintJobsTest, NetworkPrinterThatDoesNotAnswerFailsAtTheTimeoutAndNeverHoldsTheWindow) {
  const test_support::SilentTcpPort silent;
  const QString printer = QString::fromStdString(silent.address());
  TForm1& window = makeForm();
  window.show();
  int paints = 0;
  // Held by pointer so that it can be destroyed ahead of the window at the end of the test.
  auto counter = std::make_unique<PaintCounter>(&window, paints);
  window.ComboBox3->setEditText(printer);
  window.setStatus(kUntouched);
  const auto start = std::chrono::steady_clock::now();
  window.BitBtn3->click();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the click returns at once";
  // Noted before update(), so that only a paint from here on satisfies the wait.
  const int before = paints;
  window.update();
  EXPECT_TRUE(testing::WaitUntil([&] { return paints > before; }, 2s)) << "the window repaints";
  EXPECT_EQ(window.status(), kUntouched) << "still connecting";

  // Waits up to five seconds past the timeout although only two are allowed below, so a job that
  // ends slightly late fails with its measured time instead of at this wait.
  ASSERT_TRUE(WaitForParallelJobs(window, kPrinterConnectTimeout + 5s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kPrinterConnectTimeout);
  EXPECT_LT(took, kPrinterConnectTimeout + 2s);
  EXPECT_EQ(window.status(), printer + QStringLiteral(" 数据发送失败"));
  EXPECT_EQ(window.Label1->toolTip(), printer + QStringLiteral(": Connection timed out"));

  // Closing the window ends a job that is still connecting.
  window.Button2->click();
  // Gives the new job time to start connecting, so that the close below meets a job in progress.
  QTest::qWait(300);
  EXPECT_FALSE(window.parallelJobsDone());
  const auto closing = std::chrono::steady_clock::now();
  window.BitBtn2->click();  // 退出
  // The counter goes first, as its destructor removes the event filter from the window that
  // form.reset() destroys.
  counter.reset();
  form.reset();
  // The measured time includes the destruction of the window, so a destructor that sat out the
  // whole connect timeout would show here.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
}

TEST_F(PrintJobsTest, WindowRepaintsAndClosesWhileAParallelJobWaitsOnASlowPrinter) {
  const QString fifo = dir.filePath("printer");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A printer taking ten bytes every tenth of a second: 3,000 lines of a
  // hundred would keep it busy for most of an hour.
  std::jthread printer([reader](std::stop_token stop) {
    char buffer[10];
    // The descriptor is non-blocking, so an empty pipe cannot hold up the loop, and a stop request
    // is noticed after one sleep at most.
    while (!stop.stop_requested()) {
      (void)::read(reader, buffer, sizeof buffer);
      std::this_thread::sleep_for(100ms);
    }
  });
  TForm1& window = makeForm();
  window.show();
  int paints = 0;
  auto* counter = new PaintCounter(&window, paints);
  window.ComboBox3->setEditText(fifo);
  window.Edit1->setEditText(QString(100, QLatin1Char('x')));
  window.SpinEdit1->setValue(3000);
  window.BitBtn4->click();
  QTest::qWait(500);  // the pipe has filled; the job waits on the printer
  EXPECT_FALSE(window.parallelJobsDone());
  // A run reports line by line while it is going, so a numbered line is already on show although
  // the job has not ended.
  EXPECT_TRUE(window.status().startsWith(QStringLiteral("第"))) << window.status().toStdString();

  const int before = paints;
  window.update();
  EXPECT_TRUE(testing::WaitUntil([&] { return paints > before; }, 3s)) << "the window repaints";

  const auto closing = std::chrono::steady_clock::now();
  window.BitBtn2->click();  // 退出
  // Deleted before the window for the sake of the event filter, as in the test above.
  delete counter;
  form.reset();
  // Within a second where the machine is not loaded.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s) << "the window closes and its job ends";
  // The printer reads on until the window is gone, so it is the closing and not a broken pipe that
  // ends the job. The descriptor is closed last, once the thread that reads from it has been
  // joined.
  printer.request_stop();
  printer.join();
  ::close(reader);
}

}  // namespace
}  // namespace printdesk
