#pragma once
// A label that treats "&" as captions do: "&x" shows x underlined and "&&"
// shows one "&". The status line is such a label, so a line text holding "&"
// reads there as it would on a button.

#include <QLabel>

namespace printdesk {

class AccelLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace printdesk
