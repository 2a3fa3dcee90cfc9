#pragma once
// The mouse wheel turns a combo box or spin field only once it has the focus,
// as on Windows. Qt's controls take the wheel (and the focus with it) from a
// pointer merely passing over them, which here reopened the serial link at
// another port or speed by accident.

class QWidget;

namespace printdesk {

// Takes the wheel-given focus away from `control` and drops wheel events that
// reach it while it is not focused. The control keeps Tab and click focus.
void TakeWheelOnlyWhenFocused(QWidget* control);

}  // namespace printdesk
