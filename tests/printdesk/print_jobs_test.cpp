#include <QComboBox>
#include <QFile>

#include <functional>

#include "console_fixture.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tspinedit.h"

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

const QString kUntouched = QStringLiteral("------------");

struct Text {
  QString typed;
  std::string gbk;
};
const Text kTexts[] = {{"abc", "abc"},
                       {"繁繁", kFan + kFan},
                       {"欢迎使用打印机测试程序!",
                        "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xB4\xF2\xD3\xA1\xBB\xFA\xB2\xE2\xCA\xD4"
                        "\xB3\xCC\xD0\xF2!"}};

enum class Port { Serial, Parallel };

struct Job {
  const char* name;
  Port port;
  std::function<void(TForm1&)> click;
  int lineCount;
  // Expected bytes and report for a line text; an empty report means the
  // status line keeps its text.
  std::function<std::string(const Text&)> bytes;
  std::function<QString(const Text&, const QString& parallelName)> report;
};

std::string Run(const std::string& header, const Text& text, int lines) {
  std::string bytes = header;
  for (int i = 2; i <= lines; ++i) bytes += Numbered(i, text.gbk);
  return bytes;
}

QString RunReport(const Text& text, int lines) {
  return lines <= 1 ? QString() : QStringLiteral("第%1行:已经发送").arg(lines) + text.typed;
}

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

TEST_F(PrintJobsTest, EveryJobSendsItsBytesAndReportsThem) {
  TForm1& window = makeForm();
  window.ComboBox3->setEditText(parallelFile);
  for (const Job& job : Jobs()) {
    for (const Text& text : kTexts) {
      SCOPED_TRACE(std::string(job.name) + " lines " + std::to_string(job.lineCount) + " text " +
                   text.typed.toStdString());
      window.Edit1->setEditText(text.typed);
      window.SpinEdit1->setValue(job.lineCount);
      window.setStatus(kUntouched);
      QFile::remove(parallelFile);
      job.click(window);

      const std::string expected = job.bytes(text);
      if (job.port == Port::Serial)
        EXPECT_EQ(com1.read(expected.size()), expected);
      else
        EXPECT_EQ(ReadFile(parallelFile), expected);
      const QString report = job.report(text, parallelFile);
      EXPECT_EQ(window.status(), report.isEmpty() ? kUntouched : report);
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
    EXPECT_EQ(window.status(), c.report);
  }
}

TEST_F(PrintJobsTest, SerialLinesAreSentWholeHoweverLongAndEmptyTextIsALineFeed) {
  TForm1& window = makeForm();
  const QString longText(70000, QLatin1Char('x'));
  window.Edit1->setEditText(longText);
  window.BitBtn1->click();
  EXPECT_EQ(com1.read(70001), std::string(70000, 'x') + "\n");

  window.Edit1->setEditText(QString());
  window.BitBtn1->click();
  EXPECT_EQ(com1.read(1), "\n");
  EXPECT_EQ(window.status(), QStringLiteral("已经发送"));
}

TEST_F(PrintJobsTest, ParallelJobsReportFailuresAndCreateNothingWhereTheyFail) {
  TForm1& window = makeForm();
  window.SpinEdit1->setValue(3);
  qputenv("PRINTDESK_LPT2", dir.filePath("missing-device").toUtf8());
  const QString unwritable = dir.filePath("no-such-folder/lpt.out");
  for (const QString& name : {unwritable, QString(), QStringLiteral("LPT2")}) {
    for (TBitBtn* job : {window.BitBtn3, window.BitBtn4}) {
      SCOPED_TRACE(name.toStdString() + " " + job->objectName().toStdString());
      window.ComboBox3->setEditText(name);
      window.setStatus(kUntouched);
      job->click();
      EXPECT_EQ(window.status(), name + QStringLiteral(" 数据发送失败"));
    }
    window.Button2->click();
    EXPECT_EQ(window.status(), name + QStringLiteral(" 数据发送失败"));
  }
  EXPECT_FALSE(QFile::exists(unwritable));
  EXPECT_FALSE(QFile::exists(dir.filePath("missing-device"))) << "a port device is never created";
  qunsetenv("PRINTDESK_LPT2");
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
  EXPECT_EQ(window.status(), QStringLiteral("LPT1 数据已经发送"));
  EXPECT_EQ(ReadFile(device), "abc\n");

  window.ComboBox3->setEditText(parallelFile);
  window.Button2->click();
  EXPECT_EQ(ReadFile(parallelFile), kDrawerPulse);
  qunsetenv("PRINTDESK_LPT1");
}

}  // namespace
}  // namespace printdesk
