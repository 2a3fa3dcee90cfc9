#pragma once
// Makers of the console's controls, each named and placed at the pixel
// position of the delivered window and behaving as a Windows control of its
// kind does (see each maker).

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include "printdesk/widgets/tbitbtn.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace printdesk {

class TSpinEdit;

// Gives `widget` its object name (the name the tests find it by) and its
// geometry within its parent.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  int width, int height);

// An editable drop-down list that takes any text, however long, and never
// completes or rewrites what the operator types.
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items,
                     const QString& text, int left, int top, int width, int height);

// A group box whose frame runs through its title (TGroupBox).
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title, int left, int top,
                        int width, int height);

// Buttons that Enter presses while they have the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height);
TBitBtn* MakeBitBtn(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height, TBitBtnKind kind = TBitBtnKind::bkCustom);

// A spin field of 1..999999 starting at 20, turned by the wheel only once
// it has the focus.
TSpinEdit* MakeSpin(QWidget* parent, const char* name, int left, int top, int width, int height);

}  // namespace printdesk
