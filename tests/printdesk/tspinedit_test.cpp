#include "printdesk/widgets/tspinedit.h"

#include <QFocusEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace printdesk {
namespace {

TSpinEdit* MakeField() {
  auto* field = new TSpinEdit;
  field->setMinValue(1);
  field->setMaxValue(999999);
  field->setValue(20);
  return field;
}

void LoseFocus(TSpinEdit& field) {
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&field, &focusOut);
}

struct Case {
  QString typed;
  int value;            // read before the field loses the focus
  QString afterLeaving; // text once it has lost the focus
};

TEST(TSpinEditTest, ReadsTypedTextAndBringsNumbersIntoRangeOnlyOnLeaving) {
  const Case cases[] = {
      {"5", 5, "5"},
      {"0", 0, "1"},              // read as typed until the field is left
      {"-3", -3, "1"},
      {"1234567", 1234567, "999999"},
      {"$10", 16, "$10"},         // in range: left as typed
      {"0x0", 0, "1"},
      {"abc", 1, "abc"},          // not a number: reads as the minimum, stays
      {"", 1, ""},
      {"99999999999", 1, "99999999999"},  // beyond 32 bits does not convert
  };
  std::unique_ptr<TSpinEdit> field(MakeField());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    field->setText(c.typed);
    EXPECT_EQ(field->value(), c.value);
    LoseFocus(*field);
    EXPECT_EQ(field->text(), c.afterLeaving);
  }
}

TEST(TSpinEditTest, StepsByOneWithinTheRange) {
  struct Step {
    QString from;
    int steps;
    QString to;
  };
  const Step steps[] = {
      {"20", 1, "21"},  {"20", -1, "19"},       {"1", -1, "1"},   {"999999", 1, "999999"},
      {"0", 1, "1"},    {"-7", 1, "1"},         {"abc", 1, "2"},  {"2000000", -1, "999999"},
  };
  std::unique_ptr<TSpinEdit> field(MakeField());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from.toStdString() + " by " + std::to_string(s.steps));
    field->setText(s.from);
    field->stepBy(s.steps);
    EXPECT_EQ(field->text(), s.to);
  }
  // The Up and Down keys step too.
  field->setText("41");
  QTest::keyClick(field.get(), Qt::Key_Up);
  EXPECT_EQ(field->value(), 42);
  QTest::keyClick(field.get(), Qt::Key_Down);
  QTest::keyClick(field.get(), Qt::Key_Down);
  EXPECT_EQ(field->value(), 40);
}

}  // namespace
}  // namespace printdesk
