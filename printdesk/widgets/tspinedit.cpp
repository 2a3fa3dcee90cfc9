#include "printdesk/widgets/tspinedit.h"

#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleOptionComplex>

#include <algorithm>

#include "printdesk/core/int_conversion.h"

namespace printdesk {

namespace {

// The delivered fields are 50 pixels wide and take six digits (999999); the
// stock spin box gives its arrows and frame so much of that width that only
// four show. This one draws narrow arrows and a thin frame, so that the
// digits get the rest.
class NarrowSpinStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control != CC_SpinBox) return QProxyStyle::subControlRect(control, option, part, widget);
    constexpr int kFrame = 1;
    constexpr int kArrowsWidth = 10;
    const QRect all = option->rect;
    const int arrowsLeft = all.right() - kFrame - kArrowsWidth + 1;
    const int half = all.height() / 2;
    switch (part) {
      case SC_SpinBoxUp: return QRect(arrowsLeft, all.top() + kFrame, kArrowsWidth, half - kFrame);
      case SC_SpinBoxDown: return QRect(arrowsLeft, all.top() + half, kArrowsWidth, all.height() - half - kFrame);
      case SC_SpinBoxEditField:
        return QRect(all.left() + kFrame, all.top() + kFrame, arrowsLeft - all.left() - kFrame,
                     all.height() - 2 * kFrame);
      default: break;
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
  }
};

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  auto* style = new NarrowSpinStyle;
  style->setParent(this);
  setStyle(style);
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setKeyboardTracking(true);
  // The line edit's own margins would cut another digit.
  lineEdit()->setTextMargins(-1, 0, -1, 0);
}

int TSpinEdit::value() const {
  return ConvertToInt32(text().toStdString()).value_or(minValue_);
}

void TSpinEdit::setValue(int value) { setText(QString::number(clamp(value))); }

void TSpinEdit::setText(const QString& text) {
  lineEdit()->setText(text);
  update();
}

int TSpinEdit::clamp(long long value) const {
  return static_cast<int>(std::clamp<long long>(value, minValue_, maxValue_));
}

void TSpinEdit::stepBy(int steps) {
  setText(QString::number(clamp(static_cast<long long>(value()) + steps)));
  lineEdit()->selectAll();
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  const int current = value();
  StepEnabled enabled = StepNone;
  if (current < maxValue_) enabled |= StepUpEnabled;
  if (current > minValue_) enabled |= StepDownEnabled;
  return enabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Text that is not a number stays as typed; a number is brought into range.
  if (const auto number = ConvertToInt32(text().toStdString())) {
    const int inRange = clamp(*number);
    if (inRange != *number) setText(QString::number(inRange));
  }
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace printdesk
