/*
 * Drives the printer console's form through its widgets and checks what a user would see or send.
 * The tests build the form with the fixture's makeForm(), change a control as typing, clicks or
 * keys would, then read back the status line, the state of Comm1 and, after a print, the bytes
 * that reached one of the fixture's pseudo terminals. Tests that depend on painting, focus or
 * popups show the window first and wait until it is exposed or active. Cut-off text is found by
 * counting coloured pixels in a grab and comparing them with the same text drawn with room to
 * spare.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QWheelEvent>

#include "console_fixture.h"
#include "printdesk/qt_translations.h"
#include "printdesk/serial/tcomm.h"
#include "printdesk/widgets/tbitbtn.h"
#include "printdesk/widgets/tgroupbox.h"
#include "printdesk/widgets/tspinedit.h"

namespace printdesk {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleTest;

// These classes share no accessor for their visible text, so the casts are tried in turn. Edit1 is
// an editable combo box in spite of its name and is read through currentText(). A widget of
// another kind gives a null string, which fails the comparison with a non-empty caption.
QString Caption(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text();
  return {};
}

// Reads the list entries only. Text typed into the edit field is not among them until something
// adds it as an item.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

using WindowTest = ConsoleTest;

TEST_F(WindowTest, LaysOutEveryControlAsDelivered) {
  TForm1& window = makeForm();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("KX-T200串/并口打印机演示程序(Vesta版 V1.5)"));
  // Equal minimum and maximum sizes pin the window, so the fixed geometries below cannot be
  // stretched by a resize.
  EXPECT_EQ(window.minimumSize(), QSize(503, 307));
  EXPECT_EQ(window.maximumSize(), QSize(503, 307));
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.font().pixelSize(), 12);

  // A geometry is relative to the parent named beside it, not to the window: Button1 at (5, 24)
  // inside GroupBox4 at (8, 152) stands at (13, 176) in the window. Moving a group therefore
  // leaves the rows of its children unchanged.
  struct Control {
    const char* name;
    const char* parent;
    QRect geometry;
    QString caption;
  };
  const Control controls[] = {
      {"Label4", "Form1", {72, 8, 310, 19}, "KX-T200串/并口打印机演示程序"},
      {"GroupBox1", "Form1", {8, 32, 489, 49}, "通讯参数"},
      {"Label3", "GroupBox1", {8, 24, 24, 12}, "串口"},
      {"ComboBox1", "GroupBox1", {40, 20, 57, 20}, "COM1"},
      {"ComboBox2", "GroupBox1", {104, 20, 73, 20}, "9600"},
      {"Label6", "GroupBox1", {272, 24, 24, 12}, "并口"},
      {"ComboBox3", "GroupBox1", {304, 20, 57, 20}, "LPT1"},
      {"GroupBox2", "Form1", {8, 88, 489, 57}, "打印行内容"},
      {"Edit1", "GroupBox2", {16, 24, 465, 20}, "Hello!Print on KXT200."},
      {"GroupBox4", "Form1", {8, 152, 217, 113}, "逐行打印"},
      {"Button1", "GroupBox4", {5, 24, 100, 25}, "串口开钱箱"},
      {"BitBtn1", "GroupBox4", {5, 64, 100, 25}, "&S 串口打印"},
      {"Button2", "GroupBox4", {109, 24, 100, 25}, "并口开钱箱"},
      {"BitBtn3", "GroupBox4", {109, 64, 100, 25}, "&P 并口打印"},
      {"GroupBox3", "Form1", {232, 152, 265, 113}, "多行连续打印"},
      {"Label2", "GroupBox3", {8, 24, 24, 12}, "行数"},
      {"SpinEdit1", "GroupBox3", {38, 20, 50, 21}, "20"},
      {"Label5", "GroupBox3", {8, 52, 24, 12}, "秒数"},
      {"SpinEdit2", "GroupBox3", {38, 48, 50, 21}, "20"},
      {"BitBtn5", "GroupBox3", {94, 16, 80, 25}, "&1 串口打印"},
      {"BitBtn4", "GroupBox3", {174, 16, 80, 25}, "&2 并口打印"},
      {"BitBtn6", "GroupBox3", {94, 68, 110, 25}, "并口连续测试"},
      {"BitBtn7", "GroupBox3", {94, 42, 110, 25}, "串口连续测试"},
      {"BitBtn2", "Form1", {384, 272, 107, 25}, "&Q 退出"},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    // The search by object name goes through all levels of children, so it finds a control in the
    // wrong group too; the parent check below catches that. The assertion stops the test before a
    // null pointer is used.
    auto* widget = window.findChild<QWidget*>(QLatin1String(control.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(control.parent));
    EXPECT_EQ(widget->geometry(), control.geometry);
    EXPECT_EQ(Caption(widget), control.caption);
  }
  // Only the position of Label1 is fixed, which is why it has no row in the table: its width
  // follows the status text.
  EXPECT_EQ(window.Label1->pos(), QPoint(8, 280));
  EXPECT_EQ(window.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(window.Label4->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_TRUE(window.Label4->font().bold());
  EXPECT_EQ(window.Label4->font().pixelSize(), 19);

  // Only the first four entries are certain, since serial ports found on the machine may follow
  // them.
  EXPECT_EQ(Items(window.ComboBox1).mid(0, 4), QStringList({"COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(Items(window.ComboBox2), QStringList({"9600", "4800", "2400", "1200", "600", "300"}));
  EXPECT_EQ(Items(window.ComboBox3), QStringList({"LPT1", "LPT2"}));
  EXPECT_EQ(Items(window.Edit1), QStringList({"Hello!Print on KXT200.", "欢迎使用打印机测试程序!",
                                              "繁繁繁繁繁繁繁繁繁繁繁繁"}));
  for (QComboBox* combo : {window.ComboBox1, window.ComboBox2, window.ComboBox3, window.Edit1})
    EXPECT_TRUE(combo->isEditable()) << combo->objectName().toStdString();
  for (TSpinEdit* spin : {window.SpinEdit1, window.SpinEdit2}) {
    EXPECT_EQ(spin->minValue(), 1);
    EXPECT_EQ(spin->maxValue(), 999999);
  }
  EXPECT_EQ(window.BitBtn6->kind(), TBitBtnKind::bkAll);
  EXPECT_EQ(window.BitBtn7->kind(), TBitBtnKind::bkAll);
  EXPECT_EQ(window.BitBtn2->kind(), TBitBtnKind::bkClose);
  for (TBitBtn* button : {window.BitBtn1, window.BitBtn3, window.BitBtn6, window.BitBtn7, window.BitBtn2})
    EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();

  struct Accelerator {
    QAbstractButton* button;
    QKeySequence keys;
  };
  // Qt derives a button's shortcut from the ampersand in its text, so "&S 串口打印" gives Alt+S.
  // Setting a text without the ampersand would drop the shortcut along with the underline.
  for (const Accelerator& a : {Accelerator{window.BitBtn1, QKeySequence("Alt+S")},
                               Accelerator{window.BitBtn3, QKeySequence("Alt+P")},
                               Accelerator{window.BitBtn5, QKeySequence("Alt+1")},
                               Accelerator{window.BitBtn4, QKeySequence("Alt+2")},
                               Accelerator{window.BitBtn2, QKeySequence("Alt+Q")}})
    EXPECT_EQ(a.button->shortcut(), a.keys) << a.button->objectName().toStdString();
}

TEST_F(WindowTest, TabOrderFollowsTheGroups) {
  TForm1& window = makeForm();
  // Within GroupBox4 the order runs down the left column and then down the right one: Button1,
  // BitBtn1, Button2, BitBtn3.
  const QList<QWidget*> expected{window.ComboBox1, window.ComboBox2, window.ComboBox3, window.Edit1,
                                 window.Button1,   window.BitBtn1,   window.Button2,   window.BitBtn3,
                                 window.SpinEdit1, window.SpinEdit2, window.BitBtn5,   window.BitBtn4,
                                 window.BitBtn6,   window.BitBtn7,   window.BitBtn2};
  QList<QWidget*> visited;
  QWidget* at = window.ComboBox1;
  // The focus chain is a ring that also holds labels, group boxes and the inner widgets of combo
  // and spin boxes, so whatever is not expected is passed over. The limit of 200 steps ends the
  // walk when an expected control is not in the ring; the comparison then shows which one is
  // absent.
  for (int step = 0; step < 200 && visited.size() < expected.size(); ++step) {
    if (expected.contains(at) && !visited.contains(at)) visited << at;
    at = at->nextInFocusChain();
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(WindowTest, StartUpOpensCom1At9600AndReportsIt) {
  TForm1& window = makeForm();
  EXPECT_EQ(window.status(), QStringLiteral("COM1 9600,n,8,1已经打开"));
  EXPECT_TRUE(window.Comm1->isOpen());

  // The first form goes before the next one is made, so `window` must not be used from here on.
  // The variable has to be set before makeForm(), because the new form tries its port while it is
  // being built.
  form.reset();
  qputenv("PRINTDESK_COM1", "/nonexistent/tty");
  TForm1& withoutPort = makeForm();
  EXPECT_EQ(withoutPort.status(), QStringLiteral("COM1 9600,n,8,1打开失败"));
  EXPECT_FALSE(withoutPort.Comm1->isOpen());
}

TEST_F(WindowTest, ChangingPortOrSpeedReopensTheLinkAndReportsTheTextsAsTyped) {
  TForm1& window = makeForm();
  struct Change {
    QComboBox* combo;
    QString text;
    QString report;
    testing::PseudoTerminal* port;  // where a print then arrives, if anywhere
  };
  // The rows build on each other, so their order matters: each changes one combo box and the other
  // keeps its last text. After "COM2" and then "4800" the report reads "COM2 4800", and the
  // "0x2580" typed later is still there when the port goes back to COM1. Speeds may be written in
  // hexadecimal; 0x2580 is 9600.
  const Change changes[] = {
      // Port names are case-blind, as on Windows; the report keeps the text as typed.
      {window.ComboBox1, "com2", "com2 9600,n,8,1已经打开", &com2},
      {window.ComboBox1, "Com3", "Com3 9600,n,8,1已经打开", &com3},
      {window.ComboBox1, "COM2", "COM2 9600,n,8,1已经打开", &com2},
      {window.ComboBox2, "4800", "COM2 4800,n,8,1已经打开", &com2},
      {window.ComboBox2, "19200", "COM2 19200,n,8,1已经打开", &com2},
      {window.ComboBox2, "0x2580", "COM2 0x2580,n,8,1已经打开", &com2},
      {window.ComboBox1, "COM1", "COM1 0x2580,n,8,1已经打开", &com1},
      // The device runs at no such speed: the open fails, never a false claim.
      {window.ComboBox2, "-1", "COM1 -1,n,8,1打开失败", nullptr},
      {window.ComboBox1, "CO", "CO -1,n,8,1打开失败", nullptr},
  };
  window.Edit1->setEditText("abc");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.text.toStdString());
    change.combo->setEditText(change.text);
    EXPECT_EQ(window.status(), change.report);
    // A null port in the table also means that the link is expected to be closed after the change.
    EXPECT_EQ(window.Comm1->isOpen(), change.port != nullptr);
    if (change.port) {
      // The report alone would not prove that the link moved, so a line is printed and read at the
      // terminal the row names: the three letters and a line feed, four bytes.
      window.BitBtn1->click();
      EXPECT_EQ(change.port->read(4), "abc\n");
    }
  }
}

TEST_F(WindowTest, TypingAPortNameReopensAtEveryKeystroke) {
  TForm1& window = makeForm();
  QStringList reports;
  // Slots run in the order they were connected. This one is added after the form is built, so it
  // runs behind the form's own handler and sees the status that handler has just set.
  QObject::connect(window.ComboBox1, &QComboBox::currentTextChanged, &window,
                   [&] { reports << window.status(); });
  // Clearing the field is a change of text as well, so four keystrokes produce five reports, the
  // first with an empty port name.
  window.ComboBox1->lineEdit()->clear();
  QTest::keyClicks(window.ComboBox1->lineEdit(), "COM3");
  EXPECT_EQ(reports, QStringList({" 9600,n,8,1打开失败", "C 9600,n,8,1打开失败", "CO 9600,n,8,1打开失败",
                                  "COM 9600,n,8,1打开失败", "COM3 9600,n,8,1已经打开"}));
  window.Edit1->setEditText("on three");
  window.BitBtn1->click();
  EXPECT_EQ(com3.read(9), "on three\n");
}

TEST_F(WindowTest, SpeedThatIsNotANumberShowsAnErrorAndLeavesTheLinkClosed) {
  TForm1& window = makeForm();
  for (const QString& speed : {QStringLiteral("abc"), QString()}) {
    SCOPED_TRACE(speed.toStdString());
    // Puts the link back in a working state for each round. In the first round the text is 9600
    // already and nothing changes; in the second it replaces "abc" and the link opens again.
    window.ComboBox2->setEditText("9600");
    ASSERT_TRUE(window.Comm1->isOpen());
    const QString before = window.status();
    window.ComboBox2->setEditText(speed);
    // The box can be looked up right after setEditText() because it is a child of the window and
    // does not hold up the caller until it is answered.
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("ConversionError"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), QStringLiteral("'%1' is not a valid integer value").arg(speed));
    EXPECT_TRUE(box->isVisible());
    // The status line keeps the report of the last successful open although the link is now
    // closed; the box is what tells the user.
    EXPECT_EQ(window.status(), before);
    EXPECT_FALSE(window.Comm1->isOpen());
    box->close();
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
    // hand. Otherwise the next round could find the old box and read its text instead of the new
    // one's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window.findChild<QMessageBox*>(), nullptr);
  }
}

TEST_F(WindowTest, QuitButtonClosesTheWindowAndTheLink) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(window.Comm1->isOpen());
  window.BitBtn2->click();
  // Closing hides the window but leaves the form object alive, so Comm1 can still be asked about
  // its state.
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Comm1->isOpen());
}

TEST_F(WindowTest, LongStatusLineGrowsUnderTheQuitButtonAndLeavesItClickable) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The prefix has 8 characters and the filler 52.
  window.setStatus(QStringLiteral("第2行:已经发送") + QString(52, QChar(0x7E41)));  // 60 characters
  ASSERT_EQ(window.status().size(), 60);
  // Without this overlap the click below would prove nothing. Label1 starts at x = 8 and the
  // button at x = 384, so the text has to be more than 376 pixels wide to reach it.
  EXPECT_TRUE(window.Label1->geometry().intersects(window.BitBtn2->geometry()))
      << "the status line still grows with its text";
  // A click as the window system delivers it, to whatever is at the point.
  const QPoint centre = window.BitBtn2->geometry().center();
  // The event goes to the native window, so Qt picks the widget under the point; a click sent
  // straight to the button would pass even with the label on top. The button is a direct child of
  // the form, so its geometry is already in window coordinates.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
  EXPECT_FALSE(window.isVisible()) << "退出 took the click";
}

TEST_F(WindowTest, DropDownListsAreWideEnoughForTheirLongestItem) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A port found on the machine, as the serial list adds them.
  window.ComboBox1->addItem(QStringLiteral("/dev/ttyUSB0"));
  for (QComboBox* combo : {window.ComboBox1, window.ComboBox2, window.ComboBox3, window.Edit1}) {
    SCOPED_TRACE(combo->objectName().toStdString());
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // The drop-down list lives in a top-level window of its own, and its width is settled only
    // once that window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    for (int row = 0; row < combo->count(); ++row) {
      const QModelIndex item = combo->model()->index(row, 0);
      // The size hint is the width an item needs to be drawn whole; a narrower viewport would cut
      // it or show an ellipsis.
      EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(item).width())
          << combo->itemText(row).toStdString() << " is cut";
    }
    combo->hidePopup();
  }
}

TEST_F(WindowTest, EnterOrSpacePressesTheFocusedButton) {
  TForm1& window = makeForm();
  window.show();
  window.activateWindow();
  // A widget has the keyboard focus only while its window is active, so the focus set below would
  // not count without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (QPushButton* button : {window.Button1, static_cast<QPushButton*>(window.BitBtn1),
                              static_cast<QPushButton*>(window.BitBtn5)}) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // Return is the key of the main block and Enter the one of the keypad; Qt reports them as two
    // keys. Three keys must give exactly three clicks, so a key that pressed the button twice
    // would fail as well.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(button, key);
    EXPECT_EQ(clicks.count(), 3);
  }
  com1.readUntilQuiet(100ms);
  window.BitBtn2->setFocus(Qt::TabFocusReason);
  QTest::keyClick(window.BitBtn2, Qt::Key_Return);
  EXPECT_FALSE(window.isVisible()) << "Enter on 退出 closes the window";
}

TEST_F(WindowTest, WheelTurnsOnlyTheFocusedComboOrSpinField) {
  TForm1& window = makeForm();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto turn = [](QWidget* control) {
    const QPointF at = QRectF(control->rect()).center();
    // An angle of -120 is one notch towards the user, which moves a combo box to its next item and
    // a spin field down. The combo boxes stand at their first item, so a notch the other way would
    // change nothing and the last check of the loop would fail.
    QWheelEvent wheel(at, control->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(control, &wheel);
  };
  const auto value = [](QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return static_cast<QAbstractSpinBox*>(control)->text();
  };
  for (QWidget* control : {static_cast<QWidget*>(window.ComboBox1), static_cast<QWidget*>(window.ComboBox2),
                           static_cast<QWidget*>(window.ComboBox3), static_cast<QWidget*>(window.Edit1),
                           static_cast<QWidget*>(window.SpinEdit1), static_cast<QWidget*>(window.SpinEdit2)}) {
    SCOPED_TRACE(control->objectName().toStdString());
    // Moves the focus away from the control left focused by the previous round, so that each
    // control is first turned without it.
    window.BitBtn2->setFocus();
    const QString before = value(control);
    const QString status = window.status();
    turn(control);
    EXPECT_EQ(value(control), before) << "turned without the focus";
    EXPECT_FALSE(control->hasFocus()) << "the wheel does not give the focus";
    EXPECT_EQ(window.status(), status) << "the serial link was not reopened";
    control->setFocus(Qt::TabFocusReason);
    // The same event is sent again; only the focus differs between the two turns.
    turn(control);
    EXPECT_NE(value(control), before) << "a focused control still turns";
  }
}

// Pixels of a colour that stands out from the grey window: text ink.
int InkIn(const QImage& image, const QRect& area, QRgb ink) {
  int count = 0;
  // The area may reach beyond the image, so it is clamped to the pixels that exist.
  // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <= in
  // both loops.
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Measures how far the ink's channel rises above the other two. Grey of any brightness gives
      // 0, so background and frames do not count; a half-blended red such as (248, 120, 120) gives
      // 128 and does, while a faint edge such as (240, 210, 210) gives 30 and does not. Any ink
      // other than pure red is measured as blue.
      const int inkiness = ink == qRgb(255, 0, 0) ? qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel))
                                                   : qBlue(pixel) - std::max(qRed(pixel), qGreen(pixel));
      count += inkiness > 40;
    }
  return count;
}

// The ink of `text` drawn with `font` where nothing can cut it.
int WholeInk(const QString& text, const QFont& font, QRgb ink) {
  // Callers compare the counts for equality, so text, font and colour must match those of the
  // widget. The position does not matter, because only the number of pixels is compared.
  QImage image(800, 100, QImage::Format_RGB32);
  image.fill(QColor(240, 240, 240));
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(ink));
  // TextShowMnemonic draws an ampersand as the underline of the next letter, as widgets do with
  // their captions.
  painter.drawText(QRect(10, 10, 780, 80), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text);
  // Painting has to end before the pixels are read.
  painter.end();
  return InkIn(image, image.rect(), ink);
}

TEST_F(WindowTest, SpinFieldsShowSixDigitsWhole) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (TSpinEdit* field : {window.SpinEdit1, window.SpinEdit2}) {
    SCOPED_TRACE(field->objectName().toStdString());
    // The maximum of the range is also its widest value, six digits.
    field->setValue(999999);
    // The digits are recoloured because InkIn() does not see black or grey text.
    QPalette red = field->palette();
    red.setColor(QPalette::Text, QColor(255, 0, 0));
    field->setPalette(red);
    // The digits are painted by the line edit inside the spin field, so it is given the red
    // palette directly too.
    field->findChild<QLineEdit*>()->setPalette(red);
    const QImage image = field->grab().toImage();
    EXPECT_EQ(InkIn(image, image.rect(), qRgb(255, 0, 0)), WholeInk(QStringLiteral("999999"), field->font(), qRgb(255, 0, 0)))
        << "digits are cut";
  }
}

TEST_F(WindowTest, ConsoleFontIsASongFaceWhereOneIsInstalled) {
  TForm1& window = makeForm();
  // QFontInfo names the face that is really used, whereas QFont::family() would only repeat the
  // one asked for.
  const QString family = QFontInfo(window.font()).family();
  const QStringList songFaces{"SimSun", "宋体", "NSimSun", "AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC",
                              "Source Han Serif SC"};
  bool installed = false;
  // The expectation can only hold where one of the faces exists, so a machine without them skips
  // the test instead of failing it.
  for (const QString& face : songFaces) installed = installed || QFontDatabase::hasFamily(face);
  if (!installed) GTEST_SKIP() << "no Song face installed";
  EXPECT_TRUE(songFaces.contains(family)) << family.toStdString();
}

TEST_F(WindowTest, StatusLineAndGroupTitlesRenderWholeWithTitlesOnTheFrameLine) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.setStatus(QStringLiteral("第2行:已经发送欢迎使用打印机测试程序!"));
  // The window is grabbed rather than the label, so text running past the window's edge or hidden
  // under another control would be missing from the count. The label is red already and needs no
  // new palette.
  const QImage status = window.grab(window.Label1->geometry()).toImage();
  EXPECT_EQ(InkIn(status, status.rect(), qRgb(255, 0, 0)),
            WholeInk(window.status(), window.Label1->font(), qRgb(255, 0, 0)))
      << "the status line is cut";

  for (QGroupBox* box : {window.GroupBox1, window.GroupBox2, window.GroupBox4, window.GroupBox3}) {
    SCOPED_TRACE(box->title().toStdString());
    QPalette blue = box->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    box->setPalette(blue);
    const QImage image = box->grab().toImage();
    // The title's rectangle is in the box's own coordinates, the same as the grabbed image.
    const QRect title = static_cast<TGroupBox*>(box)->titleRect();
    EXPECT_EQ(InkIn(image, title, qRgb(0, 0, 255)), WholeInk(box->title(), box->font(), qRgb(0, 0, 255)))
        << "the title is cut";
    // The frame's top line, seen at the right end where no control stands.
    const QRgb face = image.pixel(image.width() - 4, image.height() / 2);
    // Scans down a column near the right edge for the first pixel more than 24 grey levels darker
    // than the face; with a face of 240 that is anything below 216. Only the upper half is
    // searched, so the bottom line cannot be taken for the top one, and -1 stands for no line
    // found.
    int frameTop = -1;
    for (int y = 0; y < image.height() / 2 && frameTop < 0; ++y)
      if (qGray(image.pixel(image.width() - 4, y)) < qGray(face) - 24) frameTop = y;
    ASSERT_GE(frameTop, 0) << "no frame line found";
    EXPECT_GT(frameTop, title.top());
    EXPECT_LT(frameTop, title.bottom()) << "the title sits on the frame line";
    // y() is relative to the parent, so only direct children can be compared with frameTop.
    for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      EXPECT_GT(control->y(), frameTop) << control->objectName().toStdString() << " crosses the frame";
  }
}

TEST_F(WindowTest, FailureReasonIsTheStatusLinesTooltip) {
  TForm1& window = makeForm();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.ComboBox1->setEditText(QStringLiteral("/nonexistent/tty"));
  EXPECT_EQ(window.status(), QStringLiteral("/nonexistent/tty 9600,n,8,1打开失败"));
  EXPECT_EQ(window.Label1->toolTip(), QStringLiteral("/nonexistent/tty: No such file or directory"));
  // The status line takes no mouse events; hovering it still shows why.
  const QPoint over = window.Label1->geometry().center();
  // The event is sent to the window itself, which has to work out that the point lies over the
  // status line.
  QHelpEvent hover(QEvent::ToolTip, over, window.mapToGlobal(over));
  QCoreApplication::sendEvent(&window, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), window.Label1->toolTip());
  QToolTip::hideText();

  window.Edit1->setEditText(QStringLiteral("abc"));
  // Printing over the closed link fails with its own report, while the tooltip keeps the reason
  // the open failed. Only the successful open further down clears it.
  window.BitBtn1->click();
  EXPECT_EQ(window.status(), QStringLiteral("abc发送失败")) << "the report itself is unchanged";
  EXPECT_EQ(window.Label1->toolTip(), QStringLiteral("/nonexistent/tty: No such file or directory"));

  window.ComboBox1->setEditText(QStringLiteral("COM1"));
  EXPECT_EQ(window.status(), QStringLiteral("COM1 9600,n,8,1已经打开"));
  EXPECT_EQ(window.Label1->toolTip(), QString());
}

TEST_F(WindowTest, MessageBoxButtonsReadInChinese) {
  TForm1& window = makeForm();
  // The expected button texts are the same in each round: they have to be Chinese under the C and
  // English locales too, not just under zh_CN.
  for (const char* language : {"C", "zh_CN", "en_US"}) {
    SCOPED_TRACE(language);
    const QtTranslations translations{QLocale(QLatin1String(language))};
    if (QLatin1String(language) == QLatin1String("zh_CN")) {
      EXPECT_TRUE(translations.hasQtTranslation()) << "Qt's translations are installed";
    }
    window.ComboBox2->setEditText(QStringLiteral("abc"));
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("ConversionError"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without the valid speed in between, the next round would set "abc" over "abc", no change
    // would be signalled and no box would appear.
    window.ComboBox2->setEditText(QStringLiteral("9600"));
    // This box is built by the test and not by the form, so it shows that the Chinese texts reach
    // message boxes in general. It is never shown; its buttons exist once it is constructed.
    QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(question.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
  }
}

}  // namespace
}  // namespace printdesk
