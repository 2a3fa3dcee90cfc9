/*
 * Draws the stock pictures in code and ties a button's kind to its picture and behaviour. setKind
 * stores the kind and shows its picture through setGlyph, or clears the icon when there is none.
 * The stored kind is read again at each click and each Esc, so a change of kind takes effect at
 * once.
 */
#include "printdesk/widgets/tbitbtn.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>

namespace printdesk {

namespace {

constexpr int kGlyphSize = 16;

QPixmap BlankGlyph() {
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  // A new pixmap's pixels are undefined until filled.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap CheckMarks() {
  QPixmap pixmap = BlankGlyph();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The second tick is the first moved 5 to the right: it runs from 6, 8 through 9, 12 to 15, 3
  // and still fits the 16 pixels.
  for (int shift : {0, 5}) {
    QPainterPath tick;
    tick.moveTo(1 + shift, 8);
    tick.lineTo(4 + shift, 12);
    tick.lineTo(10 + shift, 3);
    painter.drawPath(tick);
  }
  return pixmap;
}

QPixmap Cross() {
  QPixmap pixmap = BlankGlyph();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(3, 3, 13, 13);
  painter.drawLine(13, 3, 3, 13);
  return pixmap;
}

QPixmap Door() {
  QPixmap pixmap = BlankGlyph();
  QPainter painter(&pixmap);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(QColor(128, 128, 0));
  painter.drawRect(3, 1, 9, 14);
  painter.setBrush(QColor(0, 128, 128));
  painter.drawPolygon(QPolygon({QPoint(3, 1), QPoint(9, 3), QPoint(9, 15), QPoint(3, 15)}));
  painter.setPen(QColor(255, 255, 0));
  painter.drawPoint(7, 9);
  return pixmap;
}

}  // namespace

QPixmap StockPicture(TBitBtnKind kind) {
  switch (kind) {
    case TBitBtnKind::bkAll: return CheckMarks();
    case TBitBtnKind::bkCancel: return Cross();
    case TBitBtnKind::bkClose: return Door();
    case TBitBtnKind::bkCustom: break;
  }
  return {};
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
  // Connected in the constructor, this runs before any click handler attached later.
  connect(this, &QPushButton::clicked, this, [this] {
    if (kind_ == TBitBtnKind::bkClose) window()->close();
  });
}

void TBitBtn::setKind(TBitBtnKind kind) {
  kind_ = kind;
  const QPixmap picture = StockPicture(kind);
  // A glyph set earlier is lost here, so a custom picture has to be set after the kind.
  if (picture.isNull())
    setIcon(QIcon());
  else
    setGlyph(picture);
}

void TBitBtn::setGlyph(const QPixmap& picture) {
  QStyleOption option;
  option.initFrom(this);
  QIcon icon;
  icon.addPixmap(picture, QIcon::Normal);
  // The style greys the picture using the palette that initFrom copied from this button.
  icon.addPixmap(style()->generatedIconPixmap(QIcon::Disabled, picture, &option), QIcon::Disabled);
  setIcon(icon);
  // Without this the style's own icon size applies and could shrink a larger picture.
  setIconSize(picture.size());
}

// Call it once per window: two shortcuts on the same key make Esc ambiguous, and activated is then
// not emitted.
void TBitBtn::installCancelKey(QWidget* window) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, [window] {
    // The buttons are looked up at each press, so ones added later count too. The return limits a
    // press to one click, even with two bkCancel buttons showing.
    for (TBitBtn* button : window->findChildren<TBitBtn*>()) {
      if (button->kind() == TBitBtnKind::bkCancel && button->isVisible() && button->isEnabled()) {
        button->click();
        return;
      }
    }
  });
}

}  // namespace printdesk
