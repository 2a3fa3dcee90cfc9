// The dialog's compaction run: what it signals, on which thread, and when.
#include "datatidy/compaction_run.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include "gui_test_support.h"

namespace datatidy_gui_test {
namespace {

using datatidy::CompactionResult;
using datatidy::CompactionRun;
using datatidy::CompactOutcome;
using datatidy::CompactStep;

class CompactionRunTest : public ScratchDir {
 protected:
  // What one run signalled, recorded as the dialog would see it.
  struct Seen {
    std::vector<CompactStep> steps;
    std::vector<CompactionResult> ends;
    bool runningAtEnd = true;
    bool allOnUiThread = true;
  };

  Seen RunToEnd(const QString& password) {
    Seen seen;
    CompactionRun run;
    const auto onUiThread = [&] {
      if (QThread::currentThread() != run.thread()) seen.allOnUiThread = false;
    };
    QObject::connect(&run, &CompactionRun::stepReached, [&](CompactStep step) {
      onUiThread();
      seen.steps.push_back(step);
    });
    QObject::connect(&run, &CompactionRun::finished, [&](const CompactionResult& result) {
      onUiThread();
      seen.runningAtEnd = run.running();
      seen.ends.push_back(result);
    });
    run.Start(databasePath_, password);
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(WaitFor([&] { return !seen.ends.empty(); }));
    QTest::qWait(100);  // a second end would come by now
    return seen;
  }
};

// Every run ends exactly once, after its worker has gone, and says how; the
// steps come in order, and a compacted database has passed them all.
TEST_F(CompactionRunTest, EndsOnceWithTheOutcomeAfterItsStepsInOrder) {
  struct Case {
    const char* name;
    bool placed;
    QString password;
    CompactOutcome outcome;
    QString reason;  // how the failure's cause begins; empty for none
  };
  const Case cases[] = {
      {"compacted", true, QStringLiteral("password"), CompactOutcome::Compacted, QString()},
      {"wrong password", true, QStringLiteral("wrongpasswrd"), CompactOutcome::WrongPassword,
       QStringLiteral("数据库密码不正确")},
      {"missing", false, QStringLiteral("password"), CompactOutcome::Missing, QStringLiteral("找不到数据库文件")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(databasePath_);
    if (c.placed) PlaceDatabase();
    const Seen seen = RunToEnd(c.password);
    ASSERT_EQ(seen.ends.size(), 1u);
    EXPECT_FALSE(seen.runningAtEnd);
    EXPECT_TRUE(seen.allOnUiThread);
    EXPECT_EQ(seen.ends.front().outcome, c.outcome);
    EXPECT_TRUE(seen.ends.front().failureReason.startsWith(c.reason))
        << seen.ends.front().failureReason.toStdString();
    for (std::size_t i = 1; i < seen.steps.size(); ++i) EXPECT_LT(seen.steps[i - 1], seen.steps[i]);
    if (c.outcome == CompactOutcome::Compacted) {
      ASSERT_FALSE(seen.steps.empty());
      EXPECT_EQ(seen.steps.back(), CompactStep::Done);
      EXPECT_TRUE(QFile::exists(databasePath_ + ".bak"));
    }
  }
}

// A run that goes while its worker is still compacting waits for it: the
// worker's results are not written into freed memory (AddressSanitizer
// would say), and the database is either untouched or replaced, its
// original kept as the backup.
TEST_F(CompactionRunTest, GoingWhileCompactingWaitsForTheWorker) {
  PlaceDatabase();
  const QByteArray original = ReadAll(databasePath_);
  bool ended = false;
  {
    CompactionRun run;
    QObject::connect(&run, &CompactionRun::finished, [&] { ended = true; });
    run.Start(databasePath_, QStringLiteral("password"));
  }
  QTest::qWait(100);
  EXPECT_FALSE(ended);
  if (QFile::exists(databasePath_ + ".bak"))
    EXPECT_EQ(ReadAll(databasePath_ + ".bak"), original);
  else
    EXPECT_EQ(ReadAll(databasePath_), original);
}

}  // namespace
}  // namespace datatidy_gui_test
