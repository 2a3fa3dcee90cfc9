// One compaction of the database, run on a worker thread for the dialog.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "datatidy/core/compact_jet_database.h"

class QTimer;

namespace datatidy {

// How a run ended.
struct CompactionResult {
  CompactOutcome outcome = CompactOutcome::Failed;
  RepairSummary repair;   // what a repair did; filled when Compacted
  QString failureReason;  // the cause, in the operator's words; may be empty
};

// Starts the engine on a thread of its own and tells, on the UI thread, the
// steps it reaches and its end. The worker touches no widget and sends no
// Qt event: the run polls what it writes, so nothing but plain values
// crosses threads.
class CompactionRun : public QObject {
  Q_OBJECT

 public:
  explicit CompactionRun(QObject* parent = nullptr);
  // Waits for a worker still running: the database is being replaced.
  ~CompactionRun() override;

  // From Start() until `finished` is emitted, when the worker has ended.
  bool running() const { return worker_.joinable(); }
  // Compacts the database at `databasePath`, opened with `password`. Not
  // while running.
  void Start(const QString& databasePath, const QString& password);

 signals:
  // The latest step the engine has reached (steps between two polls are
  // passed over).
  void stepReached(datatidy::CompactStep step);
  void finished(const datatidy::CompactionResult& result);

 private:
  // What the worker writes and the UI thread polls.
  struct Progress {
    std::atomic<int> step{-1};
    std::atomic<bool> finished{false};
    int outcome = 0;               // a CompactOutcome, written before `finished` is set
    RepairSummary repair;          // likewise
    std::string failureReason;     // likewise
  };

  void Poll();

  QTimer* pollTimer_;
  std::thread worker_;
  std::unique_ptr<Progress> progress_;
  int shownStep_ = -1;
};

}  // namespace datatidy
