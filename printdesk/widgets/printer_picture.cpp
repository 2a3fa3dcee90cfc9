/*
 * Paints the printer from back to front: a white sheet, the grey body over its lower edge, a
 * second sheet over the body, then one green point.
 */
#include "printdesk/widgets/printer_picture.h"

#include <QColor>
#include <QPainter>

namespace printdesk {

QPixmap PrinterPicture() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 1, 7, 5);
  painter.setBrush(QColor(192, 192, 192));
  painter.drawRect(1, 6, 13, 6);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 10, 7, 5);
  painter.setPen(QColor(0, 160, 0));
  painter.drawPoint(12, 8);
  return pixmap;
}

}  // namespace printdesk
