/*
 * Runs posted jobs one at a time on a single thread. One mutex guards the queue and the running
 * flag.
 */
#include "printdesk/job_thread.h"

#include <utility>

namespace printdesk {

JobThread::JobThread() : thread_([this](std::stop_token stop) { run(stop); }) {}

JobThread::~JobThread() {
  stop();
  thread_.join();
}

void JobThread::post(Job job) {
  std::lock_guard lock(mutex_);
  // Checked under the lock that stop() holds, so no job enters the queue after it was cleared.
  if (thread_.get_stop_token().stop_requested()) return;
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

void JobThread::stop() {
  std::lock_guard lock(mutex_);
  jobs_.clear();
  thread_.request_stop();
  changed_.notify_all();
}

bool JobThread::idle() const {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && !running_;
}

void JobThread::run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      running_ = false;
      // False means a stop with nothing queued, which ends the thread.
      if (!changed_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the pop, so idle() cannot miss a job between queue and start.
      running_ = true;
    }
    try {
      // Runs unlocked, so post() and stop() need not wait for the job.
      job(stop);
    } catch (...) {
      // The window has gone (WindowClosed) or a job failed beyond its own
      // report: nothing is left to tell.
    }
  }
}

}  // namespace printdesk
