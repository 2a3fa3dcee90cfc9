#pragma once
// A group box drawn as Windows draws one: the frame line runs through the
// middle of the title, so controls placed a little below the title's top
// (the window's layout puts buttons at 16) sit inside the frame. Qt's own
// styles put the title above the frame, where such controls cross its line.

#include <QGroupBox>

namespace printdesk {

class TGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  using QGroupBox::QGroupBox;

  // Where the title is drawn: from x = 8, the font's full height from the top.
  QRect titleRect() const;
  // The frame's top line, through the middle of the title.
  int frameTop() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace printdesk
