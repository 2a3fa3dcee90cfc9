/*
 * An event filter, owned by the control it watches, withholds wheel events until that control has
 * focus.
 */
#include "printdesk/widgets/wheel_guard.h"

#include <QEvent>
#include <QWidget>

namespace printdesk {

namespace {

class WheelGuard : public QObject {
 public:
  explicit WheelGuard(QWidget* control) : QObject(control), control_(control) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel || control_->hasFocus()) return false;
    // Qt passes an ignored wheel event on to the parent, so a surrounding scroll area can still
    // scroll.
    event->ignore();
    return true;
  }

 private:
  QWidget* control_;
};

}  // namespace

void TakeWheelOnlyWhenFocused(QWidget* control) {
  control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(new WheelGuard(control));
}

}  // namespace printdesk
