#include "printdesk/continuous_tests.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "printdesk/core/parallel_port_writer.h"
#include "printdesk/core/printer_commands.h"
#include "printdesk/serial/serial_link.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/unit1.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/window_gateway.h"

namespace printdesk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a waiting worker re-reads the interval, so that a change made
// during the wait counts.
constexpr auto kIntervalRecheck = 250ms;

QString SentReport(int line, const QString& text) {
  return QStringLiteral("第%1行:已经发送").arg(line) + text;
}

// Sleeps until `until`, or less if a stop is requested.
void SleepUntil(Clock::time_point until, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_until(lock, stop, until, [] { return false; });
}

bool Running(const TestWorker& worker) {
  return !worker.stop.stop_requested() && worker.window.buttonRunning();
}

// Until more than `interval` seconds have passed since the run finished
// writing, or the test is stopped. Measured on a monotonic clock, so a change
// of the system time neither stretches nor cuts it.
void WaitBetweenCycles(const TestWorker& worker) {
  const Clock::time_point start = Clock::now();
  while (Running(worker)) {
    const Clock::time_point deadline = start + std::chrono::seconds(worker.window.interval());
    const Clock::time_point now = Clock::now();
    if (now > deadline) return;
    SleepUntil(std::min(deadline + 1ms, now + kIntervalRecheck), worker.stop);
  }
}

// Repeats cycles while the test runs; a failed one is retried after a short
// pause instead of the interval.
template <class Cycle>
void RunTest(TestWorker& worker, Cycle cycle) {
  try {
    // A restart may come before the previous worker has seen its stop;
    // this one begins only once that one has gone.
    std::lock_guard slot(*worker.slot);
    while (Running(worker)) {
      if (cycle(worker))
        WaitBetweenCycles(worker);
      else
        SleepUntil(Clock::now() + kRetryPause, worker.stop);
    }
    worker.window.reportFinished();
  } catch (const WindowClosed&) {
    // The window has gone: end without touching it.
  }
}

bool ParallelCycle(const TestWorker& worker) {
  const TestWindow& window = worker.window;
  try {
    ParallelPortWriter port;  // closed on every path out, before the wait
    // A stop ends the run while a network printer is being reached, and
    // within the line being written, even one that a slow printer keeps
    // waiting.
    if (!port.open(window.parallelPortName().toStdString(), worker.stop)) return true;
    if (!port.write(RunHeader(PortKind::Parallel), worker.stop)) return true;
    const int lines = window.lineCount();
    for (int i = 2; i <= lines; ++i) {
      if (!port.write(NumberedLine(i, window.lineText().toStdString()), worker.stop)) return true;
      window.setStatus(SentReport(i, window.lineText()));
    }
    port.close();
    return true;
  } catch (const std::exception& failure) {
    window.setStatus(window.parallelPortName() + QStringLiteral(" 数据发送失败"),
                     QString::fromStdString(failure.what()));
    return false;
  }
}

// Sends one payload and waits until the port has taken it, so that a report
// of "sent" is at most about a line ahead of the printer. Empty when the test
// was stopped meanwhile: the payload is then withdrawn, and what the port
// still held of it discarded.
std::optional<bool> SendAndWait(const TestWorker& worker, const Payload& payload) {
  switch (worker.comm->WriteCommDataAndWait(payload.data(), static_cast<std::int64_t>(payload.size()),
                                            worker.stop)) {
    case TComm::Delivery::Accepted: return true;
    case TComm::Delivery::Refused: return false;
    case TComm::Delivery::Withdrawn: break;
  }
  return std::nullopt;
}

bool SerialCycle(const TestWorker& worker) {
  const TestWindow& window = worker.window;
  try {
    // Like the interactive run, the header's own result is not reported.
    if (!SendAndWait(worker, RunHeader(PortKind::Serial))) return true;
    const int lines = window.lineCount();
    for (int i = 2; i <= lines; ++i) {
      // A stop ends the run within the line being sent.
      const std::optional<bool> sent = SendAndWait(worker, NumberedLine(i, window.lineText().toStdString()));
      if (!sent) return true;
      if (*sent)
        window.setStatus(SentReport(i, window.lineText()));
      else
        window.setStatus(QStringLiteral("第%1行:").arg(i) + window.lineText() + QStringLiteral("发送失败"),
                         worker.comm->lastFailure());
    }
    return true;
  } catch (const std::exception& failure) {
    window.setStatus(window.serialPortName() + QStringLiteral(" 数据发送失败"),
                     QString::fromStdString(failure.what()));
    return false;
  }
}

}  // namespace

TestWindow::TestWindow(std::shared_ptr<WindowGateway> gateway, TForm1* form, TestPort port)
    : gateway_(std::move(gateway)), form_(form), port_(port) {}

bool TestWindow::buttonRunning() const {
  return gateway_->read([this] {
    const TBitBtn* button = port_ == TestPort::Parallel ? form_->BitBtn6 : form_->BitBtn7;
    return button->kind() != TBitBtnKind::bkAll;
  });
}

int TestWindow::lineCount() const {
  return gateway_->read([this] { return form_->lineCount(); });
}

int TestWindow::interval() const {
  return gateway_->read([this] { return form_->interval(); });
}

QString TestWindow::lineText() const {
  return gateway_->read([this] { return form_->lineText(); });
}

QString TestWindow::parallelPortName() const {
  return gateway_->read([this] { return form_->parallelPortName(); });
}

QString TestWindow::serialPortName() const {
  return gateway_->read([this] { return form_->serialPortName(); });
}

void TestWindow::setStatus(const QString& text, const QString& failureReason) const {
  gateway_->run([this, &text, &failureReason] { form_->setStatus(text, failureReason); });
}

void TestWindow::reportFinished() const {
  gateway_->run([this] {
    // A worker that has been succeeded by a new one leaves the report to it.
    const TBitBtn* button = port_ == TestPort::Parallel ? form_->BitBtn6 : form_->BitBtn7;
    if (button->kind() == TBitBtnKind::bkAll) form_->setStatus(QStringLiteral("打印完毕"));
  });
}

void ParallelTestThread(TestWorker worker) { RunTest(worker, ParallelCycle); }

void SerialTestThread(TestWorker worker) { RunTest(worker, SerialCycle); }

ContinuousTests::ContinuousTests(TForm1* form, std::shared_ptr<WindowGateway> gateway,
                                 std::shared_ptr<TComm> comm)
    : form_(form), gateway_(std::move(gateway)), comm_(std::move(comm)) {}

ContinuousTests::~ContinuousTests() {
  stopAll();
  waitForWorkers(2s);
  std::lock_guard lock(registry_->mutex);
  for (Started& started : started_) {
    if (*started.ended)
      started.thread.join();
    else
      started.thread.detach();  // stuck in a device; it can no longer reach the window
  }
}

void ContinuousTests::start(TestPort port) {
  reapEnded();
  Test& chosen = test(port);
  chosen.stop = std::stop_source();
  TestWorker worker{TestWindow(gateway_, form_, port), chosen.stop.get_token(),
                    port == TestPort::Serial ? comm_ : nullptr, chosen.slot};
  auto ended = std::make_shared<bool>(false);
  {
    std::lock_guard lock(registry_->mutex);
    ++registry_->running;
  }
  try {
    std::thread thread([worker = std::move(worker), registry = registry_, ended, port]() mutable {
      if (port == TestPort::Parallel)
        ParallelTestThread(std::move(worker));
      else
        SerialTestThread(std::move(worker));
      std::lock_guard lock(registry->mutex);
      --registry->running;
      *ended = true;
      registry->ended.notify_all();
    });
    started_.push_back({std::move(thread), std::move(ended)});
  } catch (const std::system_error&) {
    // No worker: the button shows a running test until it is clicked again.
    std::lock_guard lock(registry_->mutex);
    --registry_->running;
  }
}

void ContinuousTests::stop(TestPort port) { test(port).stop.request_stop(); }

void ContinuousTests::stopAll() {
  parallel_.stop.request_stop();
  serial_.stop.request_stop();
}

bool ContinuousTests::waitForWorkers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(registry_->mutex);
  return registry_->ended.wait_for(lock, timeout, [&] { return registry_->running == 0; });
}

void ContinuousTests::reapEnded() {
  std::lock_guard lock(registry_->mutex);
  std::erase_if(started_, [](Started& started) {
    if (!*started.ended) return false;
    started.thread.join();
    return true;
  });
}

}  // namespace printdesk
