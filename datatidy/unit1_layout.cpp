// The dialog's window and controls: captions, fonts, places and tab order,
// as in the delivered dialog (see the table in unit1.h).

#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/unit1.h"

namespace {

// The close glyph: a red disc with a white cross on a transparent ground.
QPixmap CloseGlyph() {
  QPixmap glyph(32, 32);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xD0, 0x10, 0x10));
  painter.drawEllipse(QRectF(2, 2, 28, 28));
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(11, 11), QPointF(21, 21));
  painter.drawLine(QPointF(21, 11), QPointF(11, 21));
  return glyph;
}

QFrame* MakePanel(QWidget* parent, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

}  // namespace

void TForm1::createControls() {
  setWindowTitle(QStringLiteral("数据优化修复"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFixedSize(409, 117);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setSizeGripEnabled(false);
  move(394, 259);

  Panel2 = MakePanel(this, QRect(0, 0, 409, 66));
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel1 = MakePanel(this, QRect(0, 66, 409, 51));
  Panel1->setObjectName(QStringLiteral("Panel1"));

  Memo1 = new QTextEdit(Panel2);
  Memo1->setAcceptRichText(false);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 8, 393, 50);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setBackgroundRole(QPalette::Button);
  Memo1->viewport()->setBackgroundRole(QPalette::Button);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QTextEdit::NoWrap);
  Memo1->setTabChangesFocus(true);
  Memo1->document()->setDocumentMargin(0);
  QFont memoFont;
  memoFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                        QStringLiteral("WenQuanYi Zen Hei")});
  memoFont.setPixelSize(16);
  Memo1->setFont(memoFont);
  Memo1->setPlainText(QStringLiteral("该操作的目的:优化整理系统数据,释放多余空间,使系统\n"
                                     "处于最好的运行环境下,点击\"开始优化\"按钮开始进行优\n"
                                     "化操作!"));
  // 宋体 at 16 px has 16 px lines, so its three lines fit the 50 px memo;
  // the Chinese fonts of other systems have taller ones. The lines keep
  // 宋体's spacing whatever font stands in (a rich-text edit, because the
  // plain one ignores line heights).
  QTextCursor everything(Memo1->document());
  everything.select(QTextCursor::Document);
  QTextBlockFormat lines;
  lines.setLineHeight(16, QTextBlockFormat::FixedHeight);
  everything.mergeBlockFormat(lines);

  BitBtn2 = new QPushButton(QStringLiteral("开始优化(&S)"), Panel1);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(44, 10, 109, 36);
  BitBtn2->setAutoDefault(true);
  BitBtn2->setDefault(true);

  BitBtn3 = new QPushButton(QStringLiteral("关闭(Esc)"), Panel1);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  BitBtn3->setGeometry(264, 8, 97, 38);
  BitBtn3->setIcon(QIcon(CloseGlyph()));
  BitBtn3->setIconSize(QSize(32, 32));
  BitBtn3->setAutoDefault(true);

  // Between the buttons; shown only while a compaction runs.
  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(160, 17, 97, 22);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, datatidy::kCompactStepCount);
  ProgressBar1->hide();

  Panel1->setFocusPolicy(Qt::NoFocus);
  Panel2->setFocusPolicy(Qt::NoFocus);
  setTabOrder(BitBtn2, BitBtn3);
  setTabOrder(BitBtn3, Memo1);
  BitBtn2->setFocus();
}
