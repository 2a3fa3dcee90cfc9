/*
 * Measures and paints a label's text with the same mnemonic flag, so that the size asked for fits
 * what is drawn: "A&B" takes the width of "AB".
 */
#include "printdesk/widgets/accel_label.h"

#include <QPainter>
#include <QStyle>

namespace printdesk {

QSize AccelLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return fontMetrics().size(Qt::TextShowMnemonic, text()).grownBy(margins);
}

void AccelLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextShowMnemonic,
                        palette(), isEnabled(), text(), foregroundRole());
}

}  // namespace printdesk
