/*
 * Runs the compaction on a worker thread that writes into a shared Progress, while a 25 ms timer
 * on the object's own thread polls it and emits the signals. Progress must outlive the worker,
 * which holds only a raw pointer to it.
 */
#include "datatidy/compaction_run.h"

#include <QTimer>

namespace datatidy {

CompactionRun::CompactionRun(QObject* parent) : QObject(parent), pollTimer_(new QTimer(this)) {
  pollTimer_->setInterval(25);
  connect(pollTimer_, &QTimer::timeout, this, &CompactionRun::Poll);
}

CompactionRun::~CompactionRun() {
  if (worker_.joinable()) worker_.join();
}

void CompactionRun::Start(const QString& databasePath, const QString& password) {
  progress_ = std::make_unique<Progress>();
  shownStep_ = -1;
  worker_ = std::thread([progress = progress_.get(), path = databasePath.toStdString(),
                         secret = password.toStdString()] {
    progress->outcome = static_cast<int>(TryCompactJetDatabase(
        path, secret, [progress](CompactStep step, const std::string&) { progress->step = static_cast<int>(step); },
        &progress->repair, &progress->failureReason));
    // Stored last: seeing this true is what lets Poll() read the outcome, repair and reason, which
    // are not atomic.
    progress->finished = true;
  });
  pollTimer_->start();
}

void CompactionRun::Poll() {
  const int step = progress_->step;
  if (step >= 0 && step != shownStep_) {
    shownStep_ = step;
    emit stepReached(static_cast<CompactStep>(step));
  }
  if (!progress_->finished) return;

  pollTimer_->stop();
  // Joining before `finished` is emitted makes running() false by then, so a slot may call Start()
  // again.
  worker_.join();
  CompactionResult result{static_cast<CompactOutcome>(progress_->outcome), progress_->repair,
                          QString::fromStdString(progress_->failureReason)};
  progress_.reset();
  emit finished(result);
}

}  // namespace datatidy
