/*
 * Drives the console window's two repeating print tests, serial and parallel, by clicking their
 * buttons, and checks both what reaches the port and what the status line says. Background readers
 * collect the port's bytes while the test thread runs the window's event loop through WaitUntil,
 * so workers can report meanwhile. Recorder keeps arrival times for checking intervals, and
 * LineRatePrinter drains a descriptor slowly to hold a worker up. A case builds its window with
 * makeConsole, attaches a reader where it needs one, clicks to start, clicks again to stop and
 * waits for the finished status.
 */
#include "printdesk/continuous_tests.h"

#include <QComboBox>
#include <QLabel>

#include <QRegularExpression>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "console_fixture.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"
#include "tests/support/loopback_tcp.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ConsoleTest;
using testing::kDrawerPulse;
using testing::kParallelHeader;
using testing::kSerialHeader;
using testing::Numbered;
using test_support::PseudoTerminal;
using testing::WaitUntil;

// The tests take this status as the sign that a stopped test has wound up. makeConsole overwrites
// the status first, so a text left by an earlier window cannot satisfy the wait.
const QString kFinished = QStringLiteral("打印完毕");

// Reads a pseudo-terminal on a thread of its own and remembers when each
// byte arrived.
class Recorder {
 public:
  explicit Recorder(PseudoTerminal& port)
      : reader_([this, &port](std::stop_token stop) {
          while (!stop.stop_requested()) {
            // The read happens before the lock is taken, so a test asking for the received bytes
            // waits for an append at most. An empty chunk leads back to the stop check.
            const std::string chunk = port.readSome(20ms);
            if (chunk.empty()) continue;
            std::lock_guard lock(mutex_);
            received_ += chunk;
            // The running total is stored with the time, which lets arrivalsOf map a position in
            // the text back to the chunk that brought it.
            arrivals_.push_back({Clock::now(), received_.size()});
          }
        }) {}

  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // When each occurrence of `header` arrived.
  std::vector<Clock::time_point> arrivalsOf(const std::string& header) const {
    // The mutex is not recursive, so received_ is searched directly here; calling received() under
    // this lock would deadlock.
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> times;
    for (std::size_t at = received_.find(header); at != std::string::npos;
         at = received_.find(header, at + 1)) {
      // A header counts as arrived when its last byte has. If a 20-byte header starts at 0 and
      // chunks end at 12 and 30, the second chunk gives the time.
      for (const Arrival& arrival : arrivals_) {
        if (arrival.end >= at + header.size()) {
          times.push_back(arrival.time);
          break;
        }
      }
    }
    return times;
  }
  std::size_t count(const std::string& header) const { return arrivalsOf(header).size(); }

 private:
  struct Arrival {
    Clock::time_point time;
    std::size_t end;  // bytes received up to and including this chunk
  };
  mutable std::mutex mutex_;
  std::string received_;
  std::vector<Arrival> arrivals_;
  // Declared last so that the mutex and buffers exist before the thread starts. On destruction it
  // goes first: jthread requests the stop and joins while the members it uses are still alive.
  std::jthread reader_;
};

// What differs between the two tests, so that one test body can loop over both.
struct TestKind {
  const char* name;
  // A pointer to member rather than to a button, because makeConsole replaces the window and with
  // it the buttons.
  TBitBtn* TForm1::*button;
  // Refers to one of the fixture's namespace-scope strings, which outlive these constants.
  const std::string& header;
  QString idleCaption;     // after a stop
  QString runningCaption;
};
const TestKind kParallel{"parallel", &TForm1::BitBtn6, kParallelHeader, "模拟测试", "停止测试"};
const TestKind kSerial{"serial", &TForm1::BitBtn7, kSerialHeader, "串口连续测试", "串口停止测试"};

class ContinuousTestsTest : public ConsoleTest {
 protected:
  // Serial test on COM1, parallel test on a second terminal named as a path.
  TForm1& makeConsole(const QString& lines, const QString& seconds) {
    // Any window made earlier in the same test is destroyed here, so references to it must not be
    // used afterwards.
    TForm1& window = makeForm();
    window.ComboBox3->setEditText(QString::fromStdString(com2.devicePath()));
    window.Edit1->setEditText("abc");
    window.SpinEdit1->setText(lines);
    window.SpinEdit2->setText(seconds);
    // A known placeholder: a later comparison with it shows whether anything was reported at all.
    window.setStatus(QStringLiteral("------------"));
    return window;
  }
  // The kind is told by address, not by content. A copy of kSerial would be taken for the parallel
  // test, so pass the constants themselves.
  PseudoTerminal& portOf(const TestKind& test) { return &test == &kSerial ? com1 : com2; }
  // Looks the button up in the current window, so makeConsole must have run first.
  TBitBtn* button(const TestKind& test) { return (*form).*test.button; }
  // The same click starts an idle test and stops a running one.
  void click(const TestKind& test) { button(test)->click(); }
  bool idle(const TestKind& test) { return button(test)->kind() == TBitBtnKind::bkAll; }
};

TEST_F(ContinuousTestsTest, BothTestsRepeatTheirRunsMoreThanTheIntervalApart) {
  TForm1& window = makeConsole("2", "1");
  // Both recorders listen before the first click, so the first header is timed as it arrives and
  // not when a late reader picks it up.
  Recorder serial(com1);
  Recorder parallel(com2);
  click(kSerial);
  click(kParallel);
  // No event loop has run since the clicks, so the buttons must change within the click itself.
  EXPECT_EQ(button(kSerial)->kind(), TBitBtnKind::bkCancel);
  EXPECT_EQ(button(kParallel)->kind(), TBitBtnKind::bkCancel);
  EXPECT_EQ(button(kSerial)->text(), kSerial.runningCaption);
  EXPECT_EQ(button(kParallel)->text(), kParallel.runningCaption);

  for (const auto& [test, recorder] : {std::pair{&kSerial, &serial}, std::pair{&kParallel, &parallel}}) {
    SCOPED_TRACE(test->name);
    // Three headers give at least two gaps to measure.
    ASSERT_TRUE(WaitUntil([&] { return recorder->count(test->header) >= 3; }, 15s));
    // Arrival times carry the reader's own few milliseconds of latency.
    const auto times = recorder->arrivalsOf(test->header);
    // The lower bound lies under the 1 s interval because a header read 30 ms late followed by one
    // read on time shortens a gap of 1000 ms to 970 ms.
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GT(times[i] - times[i - 1], 950ms);
      EXPECT_LT(times[i] - times[i - 1], 4s);
    }
  }
  EXPECT_EQ(window.status(), QStringLiteral("第2行:已经发送abc"));
  click(kSerial);
  click(kParallel);
  ASSERT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
  for (const auto& [test, recorder] : {std::pair{&kSerial, &serial}, std::pair{&kParallel, &parallel}}) {
    // One full run as the port sees it. With a run of 45 bytes and 100 received, the first 90 are
    // compared run by run and the last 10 with the first 10 of a run.
    const std::string cycle = test->header + Numbered(2, "abc");
    const std::string received = recorder->received();
    // A stop ends the run under way within a line: whole runs, then at most
    // the start of the one it cut short.
    const std::size_t whole = received.size() - received.size() % cycle.size();
    for (std::size_t at = 0; at < whole; at += cycle.size())
      EXPECT_EQ(received.substr(at, cycle.size()), cycle) << test->name << " at " << at;
    // If the stop fell exactly between two runs, both sides are empty and still match.
    EXPECT_EQ(received.substr(whole), cycle.substr(0, received.size() - whole)) << test->name;
    EXPECT_EQ(button(*test)->text(), test->idleCaption);
  }
}

TEST_F(ContinuousTestsTest, StopDuringTheWaitEndsTheWorkerAtOnce) {
  for (const TestKind* test : {&kSerial, &kParallel}) {
    SCOPED_TRACE(test->name);
    TForm1& window = makeConsole("2", "20");
    Recorder recorder(portOf(*test));
    click(*test);
    ASSERT_TRUE(WaitUntil([&] { return recorder.count(test->header) == 1; }));
    // The report of the last line shows that the run is through, so the click below falls into the
    // 20 s wait and not into the printing.
    ASSERT_TRUE(WaitUntil([&] { return window.status() == QStringLiteral("第2行:已经发送abc"); }));
    click(*test);
    EXPECT_TRUE(idle(*test));
    EXPECT_EQ(button(*test)->text(), test->idleCaption);
    // Far sooner than the 20 s the wait had left.
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }, 3s));
    // Still one header: the stop did not set off another cycle.
    EXPECT_EQ(recorder.count(test->header), 1u);
  }
}

TEST_F(ContinuousTestsTest, StopDuringARunEndsItWithinALine) {
  for (const TestKind* test : {&kSerial, &kParallel}) {
    SCOPED_TRACE(test->name);
    TForm1& window = makeConsole("100000", "20");
    Recorder recorder(portOf(*test));
    click(*test);
    // The placeholder status does not begin with this character, so a match means that the run has
    // reported a line.
    ASSERT_TRUE(WaitUntil([&] { return window.status().startsWith(QStringLiteral("第")); }));
    click(*test);
    ASSERT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
    // Gives the recorder time to read what was written before the stop.
    QTest::qWait(300);
    // The run as far as it went: whole lines from the start, cut short.
    std::string run = test->header;
    // Numbering starts at 2 because the header already carries line number 1.
    for (int i = 2; i <= 100000; ++i) run += Numbered(i, "abc");
    const std::string received = recorder.received();
    // Without this check a run that ignored the stop and printed to its end would pass the prefix
    // comparison below.
    EXPECT_LT(received.size(), run.size() / 2);
    EXPECT_EQ(received, run.substr(0, received.size()));
  }
}

TEST_F(ContinuousTestsTest, StartAndStopBeforeTheFirstCycleRunsNone) {
  for (const TestKind* test : {&kSerial, &kParallel}) {
    SCOPED_TRACE(test->name);
    TForm1& window = makeConsole("2", "1");
    // Two clicks with no event loop between them: the stop comes before the window has handled any
    // further event.
    click(*test);
    click(*test);
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
    // Even a header would mean that a cycle had begun. The port is read directly here because a
    // Recorder on it would compete for the same bytes.
    EXPECT_EQ(portOf(*test).readUntilQuiet(200ms), "");
  }
}

TEST_F(ContinuousTestsTest, ZeroOrNegativeIntervalRunsCyclesBackToBackAndShortRunsReportNothing) {
  struct Case {
    QString lines;
    QString seconds;
  };
  // Both line counts give a run of just the header, and neither interval makes the worker wait.
  for (const Case& c : {Case{"1", "0"}, Case{"0", "-5"}}) {
    for (const TestKind* test : {&kSerial, &kParallel}) {
      SCOPED_TRACE(std::string(test->name) + " lines " + c.lines.toStdString() + " seconds " +
                   c.seconds.toStdString());
      TForm1& window = makeConsole(c.lines, c.seconds);
      Recorder recorder(portOf(*test));
      click(*test);
      EXPECT_TRUE(WaitUntil([&] { return recorder.count(test->header) >= 5; }, 5s));
      EXPECT_EQ(window.status(), QStringLiteral("------------")) << "a header alone is not reported";
      click(*test);
      EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
      QTest::qWait(50);
      const std::string received = recorder.received();
      // Back-to-back runs must form an unbroken chain of headers. A partial one at the end fails
      // too, so even the stopped test leaves whole headers behind.
      for (std::size_t at = 0; at < received.size(); at += test->header.size())
        ASSERT_EQ(received.substr(at, test->header.size()), test->header) << at;
    }
  }
}

TEST_F(ContinuousTestsTest, RestartRightAfterStopLeavesOneWorker) {
  for (const TestKind* test : {&kSerial, &kParallel}) {
    SCOPED_TRACE(test->name);
    TForm1& window = makeConsole("2", "2");
    Recorder recorder(portOf(*test));
    click(*test);
    ASSERT_TRUE(WaitUntil([&] { return recorder.count(test->header) == 1; }));
    // Stop and restart follow each other without the event loop running, so the old worker may not
    // have wound up when the new one starts.
    click(*test);
    click(*test);
    EXPECT_EQ(button(*test)->kind(), TBitBtnKind::bkCancel);
    // One worker prints now and once more a little over 2 s later. A second
    // worker, the old one carrying on, would print within moments of that.
    ASSERT_TRUE(WaitUntil([&] { return recorder.count(test->header) == 3; }, 10s));
    // One second is shorter than the 2 s interval, so the successor's next header is not due yet
    // and a fourth one would come from a second worker.
    QTest::qWait(1000);
    EXPECT_EQ(recorder.count(test->header), 3u);
    EXPECT_NE(window.status(), kFinished) << "the replaced worker leaves the report to its successor";
    click(*test);
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
  }
}

TEST_F(ContinuousTestsTest, SerialTestReportsRefusedSends) {
  TForm1& window = makeConsole("2", "20");
  // Not a usable port name, so the sends are refused. The serial report names the line and its
  // text, unlike the parallel one, which names the port.
  window.ComboBox1->setEditText("CO");
  click(kSerial);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == QStringLiteral("第2行:abc发送失败"); }));
  click(kSerial);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
}

TEST_F(ContinuousTestsTest, FailedParallelCycleIsRetriedWithoutTheIntervalWait) {
  TForm1& window = makeConsole("2", "20");
  // The folder does not exist, so the path can be neither opened nor created as a file.
  const QString missing = dir.filePath("no-such-folder/lpt");
  window.ComboBox3->setEditText(missing);
  Recorder recorder(com2);
  click(kParallel);
  ASSERT_TRUE(WaitUntil([&] { return window.status() == missing + QStringLiteral(" 数据发送失败"); }));
  // The printer comes back: the next attempt follows within the short pause,
  // not after the 20 s interval.
  window.ComboBox3->setEditText(QString::fromStdString(com2.devicePath()));
  // The port was changed while the test ran, so a header on COM2's terminal shows that the running
  // test takes up the new choice without a restart.
  EXPECT_TRUE(WaitUntil([&] { return recorder.count(kParallelHeader) == 1; }, 3s));
  click(kParallel);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
}

TEST_F(ContinuousTestsTest, SerialTestWaitsForASlowLineWithoutBlockingTheWindow) {
  TForm1& window = makeConsole("100000", "20");
  window.Edit1->setEditText(QString(2000, QLatin1Char('s')));
  // Nobody reads COM1: the line takes 960 bytes a second, and no more than
  // the line being sent waits in the link.
  click(kSerial);
  std::size_t mostQueued = 0;
  // The condition never holds on purpose: WaitUntil serves as a sampler that looks at the queue
  // every few milliseconds for 1.5 s while the window keeps working.
  WaitUntil([&] {
    mostQueued = std::max(mostQueued, window.Comm1->queuedBytes());
    return false;
  }, 1500ms);
  EXPECT_GT(mostQueued, 0u);
  EXPECT_LE(mostQueued, 2020u) << "one line at most";
  // The window still answers, and a stop ends the wait at once.
  window.Button1->click();
  EXPECT_EQ(window.status(), QStringLiteral("已经发送 开钱箱"));
  click(kSerial);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }, 3s));
}

// A printer on a line of 9600 baud takes 960 bytes a second: reads them on a
// schedule, catching up after a late turn.
class LineRatePrinter {
 public:
  explicit LineRatePrinter(int readingSide, std::size_t bytesPerSecond = 960)
      : reader_([this, readingSide, bytesPerSecond](std::stop_token stop) {
          const Clock::time_point start = Clock::now();
          char buffer[4096];
          while (!stop.stop_requested()) {
            std::this_thread::sleep_for(20ms);
            const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // The allowance follows from the total time elapsed, so late wake-ups add no drift: 96
            // bytes are due after 100 ms and 240 after 250 ms. What goes unused while the line is
            // idle stays due and may be read in one burst later.
            const auto due = static_cast<std::size_t>(elapsed * static_cast<double>(bytesPerSecond));
            std::size_t taken = size();
            while (taken < due) {
              // Asking for no more than is still due keeps the total from running ahead of the
              // rate, even when far more is waiting.
              const ssize_t got = ::read(readingSide, buffer, std::min(sizeof buffer, due - taken));
              // Covers end of input and errors, including a non-blocking descriptor with nothing
              // to read. The bytes remain due and are tried for again on the next turn.
              if (got <= 0) break;
              std::lock_guard lock(mutex_);
              received_.append(buffer, static_cast<std::size_t>(got));
              taken = received_.size();
            }
          }
        }) {}

  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  // Stops reading and returns everything read.
  std::string finish() {
    // After the join nobody else reads the descriptor, so the caller may go on reading it. The
    // descriptor stays open, as it belongs to the caller.
    reader_.request_stop();
    reader_.join();
    return received();
  }

 private:
  mutable std::mutex mutex_;
  std::string received_;
  std::jthread reader_;
};

// The line number of a "第n行:已经发送…" report, or 0.
int ReportedLine(const QString& status) {
  // Anchored at the start and bound to the success wording: "第12行:已经发送x" gives 12, while
  // "第2行:abc发送失败" gives 0.
  static const QRegularExpression sent(QStringLiteral("^第(\\d+)行:已经发送"));
  const QRegularExpressionMatch match = sent.match(status);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

TEST_F(ContinuousTestsTest, SerialReportsKeepUpWithAPrinterAtTheLineRateAndAStopEndsWithinALine) {
  // Lines of 400 bytes, some 0.4 s each at 9600 baud.
  TForm1& window = makeConsole("999999", "1");
  window.Edit1->setEditText(QString(390, QLatin1Char('x')));
  // A four-digit number makes 2 + 4 + 2 + 1 + 390 + 1 = 400 bytes.
  const std::size_t lineBytes = Numbered(1000, std::string(390, 'x')).size();
  LineRatePrinter printer(com1.readingSide());
  click(kSerial);

  int reports = 0;
  int mostAhead = 0;
  QString last;
  WaitUntil([&] {
    if (window.status() == last) return false;
    last = window.status();
    const int line = ReportedLine(last);
    if (line == 0) return false;
    const std::string received = printer.received();
    const int printed = static_cast<int>(std::count(received.begin(), received.end(), '\n'));
    mostAhead = std::max(mostAhead, line - printed);
    ++reports;
    return false;
  }, 8s);
  EXPECT_GE(reports, 8) << "a report for each line as the printer takes it";
  EXPECT_LE(mostAhead, 2) << "the status never runs more than two lines ahead of the paper";

  // Taken before the click, so whatever the stop itself still lets through counts against the one
  // line allowed.
  const std::size_t atStop = printer.size();
  click(kSerial);
  ASSERT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
  QTest::qWait(1500);  // what is still coming at 960 bytes a second has come
  EXPECT_LE(printer.size() - atStop, lineBytes) << "at most one line after the stop";
  // And a drawer pulse clicked after the stop goes out at once.
  const std::size_t beforePulse = printer.size();
  window.Button1->click();
  ASSERT_TRUE(WaitUntil([&] { return printer.size() >= beforePulse + kDrawerPulse.size(); }, 3s));
  // An exact match: a remnant of the stopped test in front of the pulse or behind it would fail
  // here.
  EXPECT_EQ(printer.received().substr(beforePulse), kDrawerPulse);
}

TEST_F(ContinuousTestsTest, ParallelStopEndsARunHeldUpByASlowPrinterWithinALine) {
  const QString fifo = dir.filePath("printer");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  // Opened before the test starts: O_NONBLOCK lets the open return without a writer, and the
  // worker then finds a reader on the other side.
  const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TForm1& window = makeConsole("999999", "1");
  window.ComboBox3->setEditText(fifo);
  window.Edit1->setEditText(QString(390, QLatin1Char('x')));
  const std::size_t lineBytes = Numbered(1000, std::string(390, 'x')).size();
  {
    // The inner scope ends the reading thread before the descriptor is closed below.
    LineRatePrinter printer(reader);
    click(kParallel);
    // The pipe fills, and the worker waits on the printer.
    QTest::qWait(1500);
    ASSERT_GT(printer.size(), 0u);
    int inPipe = 0;
    ASSERT_EQ(ioctl(reader, FIONREAD, &inPipe), 0);
    // Bytes written are those the printer has taken plus those still in the pipe. Counting the
    // printer's share alone would take the draining of the pipe for new output.
    const std::size_t writtenAtStop = printer.size() + static_cast<std::size_t>(inPipe);
    click(kParallel);
    // At 960 bytes a second the full run would take days, so finishing within 3 s can come only
    // from the stop.
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }, 3s))
        << "a run of 999999 lines ends at the stop";
    QTest::qWait(100);
    const std::size_t taken = printer.size();
    ASSERT_EQ(ioctl(reader, FIONREAD, &inPipe), 0);
    EXPECT_LE(taken + static_cast<std::size_t>(inPipe) - writtenAtStop, lineBytes)
        << "at most one line after the stop";
  }
  ::close(reader);
}

TEST_F(ContinuousTestsTest, NetworkPrinterRunsTheParallelTestAndAStopEndsItWithinALine) {
  test_support::TcpListener listener;
  TForm1& window = makeConsole("999999", "1");
  window.ComboBox3->setEditText(QString::fromStdString(listener.address()));
  window.Edit1->setEditText(QString(390, QLatin1Char('x')));
  const std::string line = Numbered(1000, std::string(390, 'x'));
  click(kParallel);
  int printer = -1;
  // Accepting without a wait, again and again, keeps the event loop running while the connection
  // comes in.
  ASSERT_TRUE(WaitUntil([&] { return (printer = listener.accept(0ms)) >= 0; }));
  // LineRatePrinter must get back to its stop check when nothing is waiting, and the draining loop
  // at the end relies on a read that fails instead of blocking.
  ASSERT_EQ(fcntl(printer, F_SETFL, O_NONBLOCK), 0);
  LineRatePrinter slow(printer);
  // The socket buffers fill, and the worker waits on the printer.
  QTest::qWait(1500);
  ASSERT_GT(slow.size(), 0u);
  int queued = 0;
  ASSERT_EQ(ioctl(printer, FIONREAD, &queued), 0);
  const std::size_t writtenAtStop = slow.size() + static_cast<std::size_t>(queued);
  click(kParallel);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }, 3s)) << "a run of 999999 lines ends at the stop";
  QTest::qWait(100);
  ASSERT_EQ(ioctl(printer, FIONREAD, &queued), 0);
  EXPECT_LE(slow.size() + static_cast<std::size_t>(queued) - writtenAtStop, line.size())
      << "at most one line after the stop";
  // The thread is stopped before the rest is drained here; two readers on one socket would split
  // the bytes and lose their order.
  std::string received = slow.finish();
  // What reached the printer is the run as far as it went.
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(printer, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  ::close(printer);
  std::string run = kParallelHeader;
  // Builds just as much of the run as was received. The comparison below needs the second text to
  // be at least as long as the first.
  for (int i = 2; run.size() < received.size(); ++i) run += Numbered(i, std::string(390, 'x'));
  const auto mismatch = std::mismatch(received.begin(), received.end(), run.begin());
  EXPECT_TRUE(mismatch.first == received.end())
      << "the run differs at byte " << (mismatch.first - received.begin()) << " of " << received.size();
}

TEST_F(ContinuousTestsTest, PrinterThatGoesAwayIsReportedAndTheTestCarriesOn) {
  // Parallel: a FIFO whose reader closes mid-run. Serial: a terminal whose
  // other side hangs up. Neither may end the program.
  const QString fifo = dir.filePath("printer");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  {
    TForm1& window = makeConsole("100000", "1");
    window.ComboBox3->setEditText(QStringLiteral("LPT1"));
    // The port name is mapped to the FIFO through the environment, so the status can show LPT1
    // while the tooltip gives the real path.
    qputenv("PRINTDESK_LPT1", fifo.toUtf8());
    const int reader = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    click(kParallel);
    ASSERT_TRUE(WaitUntil([&] { return window.status().startsWith(QStringLiteral("第")); }));
    ::close(reader);
    // With the last reader gone, a write to the FIFO raises SIGPIPE, which by default ends the
    // process. Getting a report instead shows that the failure is handled as an error.
    EXPECT_TRUE(WaitUntil([&] { return window.status() == QStringLiteral("LPT1 数据发送失败"); }));
    EXPECT_TRUE(window.Label1->toolTip().startsWith(fifo + QStringLiteral(": "))) << window.Label1->toolTip().toStdString();
    click(kParallel);
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
    // The fixture's TearDown does not clear this variable.
    qunsetenv("PRINTDESK_LPT1");
  }
  {
    // Without an interval the cycles follow one another directly, so the hang-up meets a send
    // soon.
    TForm1& window = makeConsole("2", "0");
    click(kSerial);
    ASSERT_TRUE(WaitUntil([&] { return window.status() == QStringLiteral("第2行:已经发送abc"); }));
    com1.hangUp();
    EXPECT_TRUE(WaitUntil([&] { return window.status() == QStringLiteral("第2行:abc发送失败"); }));
    EXPECT_TRUE(window.Label1->toolTip().startsWith(QString::fromStdString(com1.devicePath()) + ": "))
        << window.Label1->toolTip().toStdString();
    click(kSerial);
    EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
  }
}

TEST_F(ContinuousTestsTest, EscapeStopsARunningTest) {
  TForm1& window = makeConsole("2", "20");
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  click(kSerial);
  // The key goes to the window and not to the button, so the stop does not depend on the button
  // being the target.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(idle(kSerial));
  EXPECT_EQ(button(kSerial)->text(), kSerial.idleCaption);
  EXPECT_TRUE(WaitUntil([&] { return window.status() == kFinished; }));
}

TEST_F(ContinuousTestsTest, ClosingTheWindowWhileBothRunEndsThemWithoutTouchingIt) {
  TForm1& window = makeConsole("100000", "1");
  window.show();
  Recorder serial(com1);
  Recorder parallel(com2);
  click(kSerial);
  click(kParallel);
  ASSERT_TRUE(WaitUntil([&] { return !serial.received().empty() && !parallel.received().empty(); }));
  // A weak pointer watches the port object without keeping it alive, so a worker still holding a
  // share after the window is gone would show.
  const std::weak_ptr<TComm> comm = window.Comm1;
  window.BitBtn2->click();
  // Closing alone must release the serial port, while the window object still exists.
  EXPECT_FALSE(window.Comm1->isOpen());
  form.reset();
  EXPECT_TRUE(comm.expired()) << "the serial worker has ended with the window";
  QTest::qWait(200);  // what was written before the close is still being read
  // The recorder outlives the window and goes on reading, so a worker still printing its 100000
  // lines would make this count grow.
  const std::size_t afterClose = parallel.received().size();
  QTest::qWait(300);
  EXPECT_EQ(parallel.received().size(), afterClose) << "the parallel worker has ended too";
}

}  // namespace
}  // namespace printdesk
