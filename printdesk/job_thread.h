#pragma once
// A thread of its own for the window's parallel jobs: they run one after
// another, in the order of the clicks, so that a slow printer never holds
// the window. Closing the window stops the job under way within a moment.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace printdesk {

class JobThread {
 public:
  using Job = std::function<void(std::stop_token)>;

  JobThread();
  // Stops the job under way, drops the others and waits for the thread.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Runs `job` after those posted before it. A job that raises ends quietly.
  void post(Job job);
  // Asks the job under way to stop and drops the others; later posts are
  // ignored.
  void stop();
  // True when no job is waiting or running (for tests).
  bool idle() const;

 private:
  void run(std::stop_token stop);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> jobs_;
  bool running_ = false;
  std::jthread thread_;  // last: it starts once everything above exists
};

}  // namespace printdesk
