#pragma once
// A push button with a picture and a kind: bkAll and bkCancel carry the stock
// pictures the continuous tests use as their run state, bkCancel answers the
// Esc key, bkClose closes its window.

#include <QIcon>
#include <QPushButton>

class QShortcut;

namespace printdesk {

enum class TBitBtnKind { bkCustom, bkAll, bkCancel, bkClose };

class TBitBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit TBitBtn(QWidget* parent = nullptr);

  TBitBtnKind kind() const { return kind_; }
  // Also replaces the picture with the kind's stock picture.
  void setKind(TBitBtnKind kind);

  // A glyph of two images: the picture, and a greyed one while disabled.
  void setGlyph(const QPixmap& picture);

  // Makes Esc in `window` click its first visible, enabled bkCancel button.
  static void installCancelKey(QWidget* window);

 private:
  TBitBtnKind kind_ = TBitBtnKind::bkCustom;
};

// The stock picture of a kind (empty for bkCustom).
QPixmap StockPicture(TBitBtnKind kind);

}  // namespace printdesk
