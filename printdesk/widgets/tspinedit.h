#pragma once
// A spin field that keeps whatever the operator types: its value is the text
// read as a number (the minimum when it is not one), brought into range only
// when the field loses the focus. A stock spin box refuses or corrects text
// as it is typed, which the console must not do.

#include <QAbstractSpinBox>

namespace printdesk {

class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  void setMinValue(int minimum) { minValue_ = minimum; }
  void setMaxValue(int maximum) { maxValue_ = maximum; }
  int minValue() const { return minValue_; }
  int maxValue() const { return maxValue_; }

  // The text as a number, unclamped; the minimum when it does not convert.
  int value() const;
  // Shows the value brought into range.
  void setValue(int value);
  void setText(const QString& text);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int clamp(long long value) const;

  int minValue_ = 0;
  int maxValue_ = 100;
};

}  // namespace printdesk
