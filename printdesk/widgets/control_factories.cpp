/*
 * Builds each control under a parent, which then owns it, and passes it through Place for its name
 * and geometry before adding the behaviour its kind needs. Buttons also go through PressedByEnter,
 * combos and spin fields through TakeWheelOnlyWhenFocused. Callers get a finished control and may
 * still change its look.
 */
#include "printdesk/widgets/control_factories.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

#include "printdesk/widgets/combo_list_width.h"
#include "printdesk/widgets/tgroupbox.h"
#include "printdesk/widgets/tspinedit.h"
#include "printdesk/widgets/wheel_guard.h"

namespace printdesk {

namespace {

// Enter presses the focused button, as on Windows; Qt's buttons answer only
// Space outside dialogs unless they are auto-default.
template <class Button>
Button* PressedByEnter(Button* button) {
  button->setAutoDefault(true);
  return button;
}

}  // namespace

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  int width, int height) {
  return Place(new QLabel(caption, parent), name, left, top, width, height);
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items,
                     const QString& text, int left, int top, int width, int height) {
  auto* combo = Place(new QComboBox(parent), name, left, top, width, height);
  // Must come first: the line edit and its completer, both changed below, exist only once the
  // combo is editable.
  combo->setEditable(true);
  // Otherwise Enter would add the typed text to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  combo->setDuplicatesEnabled(true);
  // A line edit stops at 32767 characters by default.
  combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  combo->addItems(items);
  // Set after the items, because filling an empty combo selects its first item and shows that
  // text.
  combo->setEditText(text);
  FitListToItems(combo);
  TakeWheelOnlyWhenFocused(combo);
  return combo;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title, int left, int top,
                        int width, int height) {
  return Place(new TGroupBox(title, parent), name, left, top, width, height);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height) {
  return PressedByEnter(Place(new QPushButton(caption, parent), name, left, top, width, height));
}

TBitBtn* MakeBitBtn(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height, TBitBtnKind kind) {
  auto* button = PressedByEnter(Place(new TBitBtn(parent), name, left, top, width, height));
  button->setKind(kind);
  button->setText(caption);
  return button;
}

TSpinEdit* MakeSpin(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* spin = Place(new TSpinEdit(parent), name, left, top, width, height);
  TakeWheelOnlyWhenFocused(spin);
  // The limits go before the value, which setValue clamps to those in force: under the default
  // 0..100 a start of 500 would become 100.
  spin->setMinValue(1);
  spin->setMaxValue(999999);
  spin->setValue(20);
  return spin;
}

}  // namespace printdesk
