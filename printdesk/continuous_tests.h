#pragma once
// The two continuous tests: workers that repeat a numbered run on the
// parallel or the serial port until their button is set back to idle.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace printdesk {

class TComm;
class TForm1;
class WindowGateway;

enum class TestPort { Parallel, Serial };

// What a worker needs of the window. Every member runs on the UI thread
// through the gateway, reading the window at that moment; each raises
// WindowClosed once the window has gone.
class TestWindow {
 public:
  TestWindow(std::shared_ptr<WindowGateway> gateway, TForm1* form, TestPort port);

  // The test's button is not idle.
  bool buttonRunning() const;
  int lineCount() const;
  int interval() const;
  QString lineText() const;
  QString parallelPortName() const;
  QString serialPortName() const;
  void setStatus(const QString& text, const QString& failureReason = {}) const;
  // "打印完毕", unless the test has been started again meanwhile.
  void reportFinished() const;

 private:
  std::shared_ptr<WindowGateway> gateway_;
  TForm1* form_;  // dereferenced only on the UI thread, while the gateway is open
  TestPort port_;
};

// Everything one worker is started with.
struct TestWorker {
  TestWindow window;
  std::stop_token stop;             // requested by a stop click and by closing the window
  std::shared_ptr<TComm> comm;      // the serial test's link; null for the parallel test
  std::shared_ptr<std::mutex> slot; // held for the worker's life: one worker per test
};

void ParallelTestThread(TestWorker worker);
void SerialTestThread(TestWorker worker);

// A failed cycle is retried after this pause rather than the interval.
inline constexpr std::chrono::milliseconds kRetryPause{500};

// Starts and stops the workers on behalf of the window (UI thread only).
class ContinuousTests {
 public:
  ContinuousTests(TForm1* form, std::shared_ptr<WindowGateway> gateway, std::shared_ptr<TComm> comm);
  // Stops the workers and waits briefly for them; one stuck in a device
  // write is left to end with the process, unable to reach the window.
  ~ContinuousTests();
  ContinuousTests(const ContinuousTests&) = delete;
  ContinuousTests& operator=(const ContinuousTests&) = delete;

  void start(TestPort port);
  void stop(TestPort port);
  // Asks every worker to stop; used when the window closes.
  void stopAll();
  // True when no worker is left within `timeout`.
  bool waitForWorkers(std::chrono::milliseconds timeout);

 private:
  struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  };
  struct Started {
    std::thread thread;
    std::shared_ptr<bool> ended;  // guarded by the registry's mutex
  };
  struct Test {
    std::stop_source stop;
    std::shared_ptr<std::mutex> slot = std::make_shared<std::mutex>();
  };

  Test& test(TestPort port) { return port == TestPort::Parallel ? parallel_ : serial_; }
  void reapEnded();

  TForm1* form_;
  std::shared_ptr<WindowGateway> gateway_;
  std::shared_ptr<TComm> comm_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  std::vector<Started> started_;
  Test parallel_;
  Test serial_;
};

}  // namespace printdesk
