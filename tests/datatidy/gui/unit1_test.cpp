// The dialog, shown offscreen and driven by keys and clicks.
#include "datatidy/unit1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QInputDialog>
#include <QLineEdit>
#include <QTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "datatidy/password_settings.h"
#include "gui_test_support.h"
#include "tests/datatidy/torn_page.h"

namespace datatidy_gui_test {
namespace {

const QString kSuccess = QStringLiteral("数据优化成功!");
const QString kFailure = QStringLiteral("数据优化失败，请确定所有数据窗口都已经关闭!");
const QString kMemoText = QStringLiteral(
    "该操作的目的:优化整理系统数据,释放多余空间,使系统\n"
    "处于最好的运行环境下,点击\"开始优化\"按钮开始进行优\n"
    "化操作!");

class TForm1Test : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    form_ = std::make_unique<TForm1>();
    form_->setDatabasePath(databasePath_);
    form_->setSettingsPath(settingsPath_);
  }
  void TearDown() override {
    if (QMessageBox* box = ShownMessageBox()) box->close();
    form_.reset();
    ScratchDir::TearDown();
  }

  void ShowActive() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  void ConfigurePassword(const QString& password) {
    ASSERT_TRUE(PasswordSettings(settingsPath_).Save(password));
  }

  // Waits for the result box, checks everything but its text, closes it
  // with its OK button and returns the text.
  QString TakeMessage() {
    QMessageBox* box = nullptr;
    if (!WaitFor([&] { return (box = ShownMessageBox()) != nullptr; })) return QStringLiteral("<none>");
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_TRUE(box->isModal());
    const QString text = box->text();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([] { return ShownMessageBox() == nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return !form_->compacting(); }));
    return text;
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(TForm1Test, LayoutCaptionsAndTexts) {
  ShowActive();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("数据优化修复"));
  EXPECT_EQ(form_->size(), QSize(409, 117));
  EXPECT_EQ(form_->minimumSize(), QSize(409, 117));
  EXPECT_EQ(form_->maximumSize(), QSize(409, 117));
  EXPECT_EQ(form_->pos(), QPoint(394, 259));
  EXPECT_EQ(TForm1::DefaultDatabasePath(),
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/data/bizmain.mdb"));

  struct Control {
    QWidget* widget;
    QWidget* parent;
    QRect geometry;
  };
  for (const Control& c : {Control{form_->Panel2, form_.get(), QRect(0, 0, 409, 66)},
                           Control{form_->Memo1, form_->Panel2, QRect(8, 8, 393, 50)},
                           Control{form_->Panel1, form_.get(), QRect(0, 66, 409, 51)},
                           Control{form_->BitBtn2, form_->Panel1, QRect(44, 10, 109, 36)},
                           Control{form_->BitBtn3, form_->Panel1, QRect(264, 8, 97, 38)}}) {
    EXPECT_EQ(c.widget->parentWidget(), c.parent) << c.widget->objectName().toStdString();
    EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
    EXPECT_TRUE(c.widget->isVisible()) << c.widget->objectName().toStdString();
  }
  EXPECT_EQ(form_->BitBtn2->text(), QStringLiteral("开始优化(&S)"));
  EXPECT_EQ(form_->BitBtn3->text(), QStringLiteral("关闭(Esc)"));
  EXPECT_FALSE(form_->ProgressBar1->isVisible());

  EXPECT_EQ(form_->Memo1->toPlainText().split(u'\n'),
            QStringList({QStringLiteral("该操作的目的:优化整理系统数据,释放多余空间,使系统"),
                         QStringLiteral("处于最好的运行环境下,点击\"开始优化\"按钮开始进行优"),
                         QStringLiteral("化操作!")}));
  EXPECT_FALSE(form_->Memo1->isReadOnly());
  EXPECT_EQ(form_->Memo1->font().pixelSize(), 16);
  EXPECT_EQ(form_->Memo1->frameShape(), QFrame::NoFrame);
}

TEST_F(TForm1Test, CloseGlyphIsRedDiscWithWhiteCrossOnTransparentGround) {
  EXPECT_EQ(form_->BitBtn3->iconSize(), QSize(32, 32));
  const QImage glyph = form_->BitBtn3->icon().pixmap(32, 32).toImage();
  ASSERT_EQ(glyph.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(glyph.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(glyph.pixel(31, 31)), 0);
  EXPECT_EQ(glyph.pixelColor(16, 16), QColor(Qt::white));  // where the bars cross
  const QColor disc = glyph.pixelColor(6, 16);
  EXPECT_GT(disc.red(), 180);
  EXPECT_LT(disc.green(), 60);
  EXPECT_LT(disc.blue(), 60);
}

TEST_F(TForm1Test, FocusStartsOnTheStartButtonAndTabFollowsTheOrder) {
  ShowActive();
  EXPECT_EQ(QApplication::focusWidget(), form_->BitBtn2);
  for (QWidget* next : {static_cast<QWidget*>(form_->BitBtn3), static_cast<QWidget*>(form_->Memo1),
                        static_cast<QWidget*>(form_->BitBtn2)}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

TEST_F(TForm1Test, EscClosesTheDialogFromEveryControl) {
  for (QWidget* focused : {static_cast<QWidget*>(form_->BitBtn2), static_cast<QWidget*>(form_->BitBtn3),
                           static_cast<QWidget*>(form_->Memo1)}) {
    ShowActive();
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(form_->isVisible()) << focused->objectName().toStdString();
  }
}

struct StartKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};
void PrintTo(const StartKey& key, std::ostream* os) { *os << key.name; }

class TForm1StartKeyTest : public TForm1Test, public ::testing::WithParamInterface<StartKey> {};

// With no database beside the program, every way of starting ends in the
// failure message; afterwards the button works again.
TEST_P(TForm1StartKeyTest, StartsTheCompactionRightAfterStartUp) {
  ConfigurePassword(QStringLiteral("abcdefghijkl"));
  ShowActive();
  QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
  EXPECT_EQ(TakeMessage(), kFailure);
  EXPECT_TRUE(form_->BitBtn2->isEnabled());
  EXPECT_FALSE(QFile::exists(databasePath_));

  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), kFailure);
}

INSTANTIATE_TEST_SUITE_P(Keys, TForm1StartKeyTest,
                         ::testing::Values(StartKey{"AltS", Qt::Key_S, Qt::AltModifier},
                                           StartKey{"Enter", Qt::Key_Return, Qt::NoModifier},
                                           StartKey{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TForm1Test, CompactsTheDatabaseAndSaysSo) {
  PlaceDatabase();
  ConfigurePassword(QStringLiteral("password"));
  ShowActive();
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), kSuccess);
  EXPECT_TRUE(QFile::exists(databasePath_ + ".bak"));
}

// A damaged database is repaired: after the success message a second one
// (information) says how many rows were lost and where the report is. A
// sound database shows only the success message.
TEST_F(TForm1Test, RepairedDatabaseSaysWhatWasLostAfterTheSuccess) {
  PlaceDatabase();
  const std::size_t torn = datatidy_test_support::TearFirstDataPage(databasePath_.toStdString(), "password", "Table1");
  ASSERT_GT(torn, 0u);
  ConfigurePassword(QStringLiteral("password"));
  ShowActive();
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = ShownMessageBox()) != nullptr; }));
  EXPECT_EQ(box->text(), kSuccess);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);

  ASSERT_TRUE(WaitFor([&] {
    box = ShownMessageBox();
    return box != nullptr && box->objectName() == QStringLiteral("RepairMessageBox");
  }));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  // Named after its run: the only report beside the database.
  const QFileInfo database(databasePath_);
  const QStringList reports =
      database.dir().entryList({database.fileName() + QStringLiteral(".repair-*.txt")}, QDir::Files);
  ASSERT_EQ(reports.size(), 1) << reports.join(QStringLiteral(" ")).toStdString();
  const QString report = QDir::toNativeSeparators(databasePath_ + reports.front().mid(database.fileName().size()));
  EXPECT_TRUE(box->text().contains(QStringLiteral("有 %1 行损坏的数据无法恢复").arg(torn))) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains(report)) << box->text().toStdString();
  EXPECT_TRUE(QFile::exists(report));
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([] { return ShownMessageBox() == nullptr; }));

  // Now sound: one message, no second box.
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), kSuccess);
  QTest::qWait(200);
  EXPECT_EQ(ShownMessageBox(), nullptr);
}

// The window stays responsive and cannot be closed under the running job;
// the focus stays where it was and nothing typed reaches the memo.
TEST_F(TForm1Test, WhileCompactingTheButtonsWaitAndTheWindowStays) {
  PlaceDatabase();
  ConfigurePassword(QStringLiteral("password"));
  ShowActive();
  const QByteArray original = ReadAll(databasePath_);

  QTest::keyClick(form_->BitBtn2, Qt::Key_Space);
  // The result comes back through the event loop, which has not run yet.
  ASSERT_TRUE(form_->compacting());
  EXPECT_TRUE(form_->ProgressBar1->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), form_->BitBtn2);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
  QTest::keyClicks(form_->Memo1, QStringLiteral("xyz"));
  QTest::keyClick(form_->Memo1, Qt::Key_Backspace);
  QTest::keyClick(form_->Memo1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form_->Memo1->toPlainText(), kMemoText);
  EXPECT_EQ(QApplication::focusWidget(), form_->BitBtn2);
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_FALSE(form_->close());
  QTest::mouseClick(form_->BitBtn3, Qt::LeftButton);
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);  // no second job
  EXPECT_TRUE(form_->isVisible());

  EXPECT_EQ(TakeMessage(), kSuccess);
  EXPECT_FALSE(form_->ProgressBar1->isVisible());
  EXPECT_EQ(form_->focusWidget(), form_->BitBtn2);
  EXPECT_FALSE(form_->Memo1->isReadOnly());
  EXPECT_EQ(ReadAll(databasePath_ + ".bak"), original);  // compacted once, not twice
}

// The three lines are whole inside the 50 px memo, in whatever Chinese font
// the system has: drawn offscreen, the third line's ink ends inside the
// viewport and is as tall as the first line's.
TEST_F(TForm1Test, MemoShowsItsThreeLinesWhole) {
  ShowActive();
  QTextEdit* memo = form_->Memo1;
  ASSERT_EQ(memo->viewport()->height(), 50);
  QTextCursor end(memo->document());
  end.movePosition(QTextCursor::End);
  EXPECT_LE(memo->cursorRect(end).bottom(), memo->viewport()->height() - 1);
  EXPECT_EQ(memo->verticalScrollBar()->value(), 0);

  const QImage shot = memo->viewport()->grab().toImage();
  struct Band {
    int top, bottom;
  };
  std::vector<Band> bands;  // runs of rows with ink, top to bottom
  for (int y = 0; y < shot.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < shot.width() && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 128;
    if (!ink) continue;
    if (!bands.empty() && bands.back().bottom == y - 1) {
      bands.back().bottom = y;
    } else {
      bands.push_back({y, y});
    }
  }
  ASSERT_EQ(bands.size(), 3u) << "lines of ink in the memo";
  EXPECT_LT(bands[2].bottom, shot.height() - 1) << "the third line reaches the memo's edge";
  EXPECT_GE(bands[2].bottom - bands[2].top, (bands[0].bottom - bands[0].top) * 8 / 10);
}

// Fills in the password prompt, which is the only input box of the dialog.
QInputDialog* WaitForPrompt() {
  QInputDialog* prompt = nullptr;
  WaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* p = qobject_cast<QInputDialog*>(w); p && p->isVisible()) prompt = p;
    }
    return prompt != nullptr;
  });
  return prompt;
}

// The one failure text stays; its cause is behind the details button, in
// Chinese, and, where the compaction had started, at the end of the report.
TEST_F(TForm1Test, FailureMessageGivesItsCauseInItsDetailsAndTheReport) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString cause;
    bool noted;  // in the report beside the database
  };
  const Case cases[] = {
      {"missing", [] {}, QStringLiteral("找不到数据库文件"), false},
      {"read-only",
       [this] {
         PlaceDatabase();
         QFile::setPermissions(databasePath_, QFile::ReadOwner);
       },
       QStringLiteral("没有修改数据库文件的权限"), false},
      {"not a database",
       [this] {
         QFile file(databasePath_);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray(8192, 'x'));
       },
       QStringLiteral("该文件不是 Access 2000-2003 (Jet 4) 数据库"), true},
  };
  ConfigurePassword(QStringLiteral("password"));
  ShowActive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(databasePath_);
    const QFileInfo database(databasePath_);
    const QStringList pattern{database.fileName() + QStringLiteral(".repair-*.txt")};
    for (const QString& name : database.dir().entryList(pattern, QDir::Files)) database.dir().remove(name);
    c.prepare();
    QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = ShownMessageBox()) != nullptr; }));
    EXPECT_EQ(box->text(), kFailure);
    EXPECT_TRUE(box->detailedText().startsWith(c.cause)) << box->detailedText().toStdString();
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : box->buttons())
      if (box->buttonRole(button) == QMessageBox::ActionRole) details = button;
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), QStringLiteral("显示详细信息..."));
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_EQ(details->text(), QStringLiteral("隐藏详细信息..."));
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_EQ(details->text(), QStringLiteral("显示详细信息..."));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return ShownMessageBox() == nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return !form_->compacting(); }));

    // The run's own report, named after it.
    const QStringList reports = database.dir().entryList(pattern, QDir::Files);
    if (c.noted) {
      ASSERT_EQ(reports.size(), 1);
      const QString report = QString::fromUtf8(ReadAll(database.dir().filePath(reports.front())));
      EXPECT_TRUE(report.contains(QStringLiteral("数据优化失败: ") + c.cause)) << report.toStdString();
    } else {
      EXPECT_TRUE(reports.isEmpty());
    }
  }
}

TEST_F(TForm1Test, AsksForAMissingPasswordAndKeepsItOnlyAfterSuccess) {
  PlaceDatabase();
  ShowActive();

  // Cancelled: nothing happens.
  QTest::keyClick(form_->BitBtn2, Qt::Key_S, Qt::AltModifier);
  QInputDialog* prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  prompt->reject();
  QTest::qWait(50);
  EXPECT_EQ(ShownMessageBox(), nullptr);
  EXPECT_FALSE(QFile::exists(databasePath_ + ".bak"));

  // A wrong password fails and is not written anywhere.
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Password);
  prompt->setTextValue(QStringLiteral("wrongpasswrd"));
  prompt->accept();
  EXPECT_EQ(TakeMessage(), kFailure);
  EXPECT_EQ(PasswordSettings(settingsPath_).Load().status, PasswordSettings::Status::NotSet);

  // The right one compacts and is kept, owner-only.
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  prompt->setTextValue(QStringLiteral("password"));
  prompt->accept();
  EXPECT_EQ(TakeMessage(), kSuccess);
  const PasswordSettings::Loaded saved = PasswordSettings(settingsPath_).Load();
  EXPECT_EQ(saved.status, PasswordSettings::Status::Ok);
  EXPECT_EQ(saved.password, QStringLiteral("password"));
#ifndef Q_OS_WIN
  EXPECT_EQ(QFile::permissions(settingsPath_) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
#endif

  // Next time it is not asked for.
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), kSuccess);
}

// A stored password that does not open the database is asked for again, in
// the same masked prompt that says why; the new one replaces it only once
// it has worked.
TEST_F(TForm1Test, RefusedStoredPasswordIsAskedForAgain) {
  PlaceDatabase();
  ConfigurePassword(QStringLiteral("wrongpasswrd"));
  const QByteArray original = ReadAll(databasePath_);
  ShowActive();

  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  QInputDialog* prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(ShownMessageBox(), nullptr);
  EXPECT_TRUE(prompt->labelText().startsWith(QStringLiteral("已保存的数据库密码无法打开数据库。")))
      << prompt->labelText().toStdString();
  EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Password);
  EXPECT_EQ(prompt->okButtonText(), QStringLiteral("确定"));
  EXPECT_EQ(prompt->cancelButtonText(), QStringLiteral("取消"));
  EXPECT_EQ(ReadAll(databasePath_), original);

  // Cancelled: the stored one stays, and the next click asks again.
  prompt->reject();
  QTest::qWait(50);
  EXPECT_EQ(PasswordSettings(settingsPath_).Load().password, QStringLiteral("wrongpasswrd"));
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);

  // Another wrong one is reported and not kept; the right one is.
  prompt->setTextValue(QStringLiteral("passwore"));
  prompt->accept();
  EXPECT_EQ(TakeMessage(), kFailure);
  EXPECT_EQ(PasswordSettings(settingsPath_).Load().password, QStringLiteral("wrongpasswrd"));
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  prompt->setTextValue(QStringLiteral("password"));
  prompt->accept();
  EXPECT_EQ(TakeMessage(), kSuccess);
  EXPECT_EQ(PasswordSettings(settingsPath_).Load().password, QStringLiteral("password"));
}

// For a database without a password, an empty answer is remembered: the
// next run asks nothing.
TEST_F(TForm1Test, EmptyPasswordOfADatabaseWithoutOneIsRemembered) {
  PlaceDatabase("jet4/delTestV2000.mdb");
  ShowActive();
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  QInputDialog* prompt = WaitForPrompt();
  ASSERT_NE(prompt, nullptr);
  prompt->setTextValue(QString());
  prompt->accept();
  EXPECT_EQ(TakeMessage(), kSuccess);
  const PasswordSettings::Loaded saved = PasswordSettings(settingsPath_).Load();
  EXPECT_EQ(saved.status, PasswordSettings::Status::Ok);
  EXPECT_TRUE(saved.password.isEmpty());

  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), kSuccess);
}

// A settings file that is there but cannot be read is reported, by name,
// rather than taken for one without a password.
TEST_F(TForm1Test, UnreadableSettingsFileIsReported) {
  PlaceDatabase();
  const QByteArray original = ReadAll(databasePath_);
  ASSERT_TRUE(QDir().mkpath(settingsPath_));  // a folder where the file should be
  ShowActive();
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  const QString message = TakeMessage();
  EXPECT_EQ(message, QStringLiteral("无法读取设置文件 %1，请检查该文件的权限。")
                         .arg(QDir::toNativeSeparators(settingsPath_)));
  EXPECT_EQ(ReadAll(databasePath_), original);
}

#ifndef Q_OS_WIN
TEST_F(TForm1Test, RefusesAPasswordFileOthersCanRead) {
  PlaceDatabase();
  const QByteArray original = ReadAll(databasePath_);
  ConfigurePassword(QStringLiteral("password"));
  QFile::setPermissions(settingsPath_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  ShowActive();

  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  const QString message = TakeMessage();
  EXPECT_TRUE(message.contains(settingsPath_)) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("chmod 600"))) << message.toStdString();
  EXPECT_EQ(ReadAll(databasePath_), original);
  EXPECT_FALSE(QFile::exists(databasePath_ + ".bak"));
}
#endif

}  // namespace
}  // namespace datatidy_gui_test
