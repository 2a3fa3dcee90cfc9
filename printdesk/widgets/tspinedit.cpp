#include "printdesk/widgets/tspinedit.h"

#include <QLineEdit>

#include <algorithm>

#include "printdesk/core/int_conversion.h"

namespace printdesk {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setKeyboardTracking(true);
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
