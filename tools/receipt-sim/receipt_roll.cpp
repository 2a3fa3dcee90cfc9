/*
 * Turns the recorded events into transcript lines and into a PNG of the paper strip. The picture
 * takes two passes: events are first laid out as rows that fit the paper, then the row heights are
 * summed to size the image before any row is painted. Both passes take fonts and heights from the
 * same helpers, which keeps the measured and painted sizes equal.
 */
#include "receipt_roll.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace receipt {

namespace {

constexpr int kPaperWidth = 384;  // dots across 58 mm paper at 203 dpi
constexpr int kMargin = 12;       // paper's inner margin
constexpr int kTagWidth = 28;     // left of the paper: S or P
constexpr int kLineGap = 6;

enum class Style { Text, Drawer, Note };

// One painted row. A long event yields several, and only the first carries the port tag.
struct Row {
  Port port;
  Style style;
  QString text;
  bool firstOfEvent;
};

QFont FontFor(Style style) {
  QFont font(QStringLiteral("WenQuanYi Zen Hei"));
  font.setStyleHint(QFont::SansSerif);
  // Sized in pixels, so that the text keeps its proportion to the 384-dot paper whatever
  // resolution the platform reports.
  font.setPixelSize(style == Style::Text ? 22 : 15);
  return font;
}

// Breaks a printed line where the paper ends, as the printer does.
QStringList Wrap(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList rows;
  QString row;
  for (const QChar c : text) {
    // Breaks between characters, not words. The usable width is 384 - 2 * 12 = 360 dots, so with
    // glyphs 22 dots wide 16 fit (352) and the 17th (374) starts a new row. The isEmpty() test
    // lets a glyph wider than the paper still take a row, without an empty one before it.
    if (!row.isEmpty() && metrics.horizontalAdvance(row + c) > width) {
      rows << row;
      row.clear();
    }
    row += c;
  }
  // Added even when empty, so that an event without text still takes up one blank row.
  rows << row;
  return rows;
}

std::vector<Row> Layout(const std::vector<RollEntry>& roll) {
  std::vector<Row> rows;
  const int textWidth = kPaperWidth - 2 * kMargin;
  for (const RollEntry& entry : roll) {
    const ReceiptEvent& event = entry.event;
    Style style = Style::Note;
    QString text;
    switch (event.kind) {
      case ReceiptEvent::Kind::Text:
        style = Style::Text;
        text = QString::fromStdString(event.text);
        break;
      case ReceiptEvent::Kind::Drawer:
        style = Style::Drawer;
        text = QStringLiteral("钱箱脉冲  pin %1  on %2 ms  off %3 ms")
                   .arg(event.pin).arg(event.onMs).arg(event.offMs);
        break;
      case ReceiptEvent::Kind::Command:
        text = QStringLiteral("[%1]").arg(QString::fromStdString(event.text));
        break;
      case ReceiptEvent::Kind::Unknown:
        text = QStringLiteral("[%1]").arg(QString::fromStdString(HexBytes(event.bytes)));
        break;
    }
    // Measured with the font the row is later painted in; a different one would make the text
    // overrun or break early.
    const QStringList pieces = Wrap(text, QFontMetrics(FontFor(style)), textWidth);
    for (int i = 0; i < pieces.size(); ++i) rows.push_back({entry.port, style, pieces[i], i == 0});
  }
  return rows;
}

int RowHeight(Style style) { return QFontMetrics(FontFor(style)).height() + kLineGap; }

}  // namespace

// The port names are padded to nine characters, so the event descriptions line up in a column.
std::string TranscriptLine(const RollEntry& entry) {
  const char* port = entry.port == Port::Serial     ? "serial   "
                     : entry.port == Port::Parallel ? "parallel "
                                                    : "network  ";
  return port + Describe(entry.event);
}

bool SaveReceiptPicture(const std::vector<RollEntry>& roll, const QString& path) {
  const std::vector<Row> rows = Layout(roll);
  // An empty roll still gives a valid image, 2 * 12 + 24 = 48 dots high.
  int height = 2 * kMargin + 24;  // a little paper fed past the last line
  for (const Row& row : rows) height += RowHeight(row.style);

  QImage image(kTagWidth + kPaperWidth + 8, height, QImage::Format_RGB32);
  image.fill(QColor(0xD8, 0xD8, 0xD8));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(kTagWidth, 0, kPaperWidth, height, Qt::white);

  int y = kMargin;
  for (const Row& row : rows) {
    const int rowHeight = RowHeight(row.style);
    const QRect line(kTagWidth + kMargin, y, kPaperWidth - 2 * kMargin, rowHeight);
    if (row.firstOfEvent) {
      painter.setFont(FontFor(Style::Note));
      painter.setPen(QColor(0x30, 0x60, 0xB0));
      painter.drawText(QRect(0, y, kTagWidth, rowHeight), Qt::AlignCenter,
                       row.port == Port::Serial     ? QStringLiteral("S")
                       : row.port == Port::Parallel ? QStringLiteral("P")
                                                    : QStringLiteral("N"));
    }
    painter.setFont(FontFor(row.style));
    switch (row.style) {
      case Style::Text:
        painter.setPen(Qt::black);
        break;
      case Style::Drawer:
        // Reaches 4 dots into the margin on either side, and stays 1 dot short above and below so
        // that neighbouring drawer rows remain distinct.
        painter.fillRect(line.adjusted(-4, 1, 4, -1), QColor(0xFF, 0xE4, 0xE4));
        painter.setPen(QColor(0xC0, 0x10, 0x10));
        break;
      case Style::Note:
        painter.setPen(QColor(0x80, 0x80, 0x80));
        break;
    }
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, row.text);
    y += rowHeight;
  }
  // Painting has to be finished before the image is read for saving.
  painter.end();
  return image.save(path, "PNG");
}

}  // namespace receipt
