#include "printdesk/widgets/tgroupbox.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace printdesk {

namespace {
constexpr int kTitleLeft = 8;
constexpr int kTitleGap = 2;  // the frame line stops this short of the text
}  // namespace

QRect TGroupBox::titleRect() const {
  const QFontMetrics metrics = fontMetrics();
  return QRect(kTitleLeft - kTitleGap, 0,
               metrics.size(Qt::TextShowMnemonic, title()).width() + 2 * kTitleGap, metrics.height());
}

int TGroupBox::frameTop() const { return fontMetrics().height() / 2; }

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An etched line, as Windows draws it. The styles' own group box frame
  // cannot be used: some (Fusion) push it below the title whatever the rect.
  qDrawShadeRect(&painter, rect().adjusted(0, frameTop(), 0, 0), palette(), true, 1, 0);
  if (title().isEmpty()) return;
  const QRect text = titleRect();
  painter.fillRect(text, palette().brush(backgroundRole()));
  style()->drawItemText(&painter, text, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                        title(), foregroundRole());
}

}  // namespace printdesk
