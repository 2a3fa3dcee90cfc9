/*
 * Gives a combo's drop-down list a minimum width taken from its widest item, and measures again
 * whenever the model reports a change.
 */
#include "printdesk/widgets/combo_list_width.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>

namespace printdesk {

namespace {

void Fit(QComboBox* combo) {
  QAbstractItemView* list = combo->view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  // Past maxVisibleItems the list scrolls, and the bar would take its width from the items.
  if (combo->count() > combo->maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(width);
}

}  // namespace

void FitListToItems(QComboBox* combo) {
  Fit(combo);
  QAbstractItemModel* items = combo->model();
  const auto refit = [combo] { Fit(combo); };
  // With combo as the context object the connections end when it is deleted, so the captured
  // pointer is not used afterwards.
  QObject::connect(items, &QAbstractItemModel::rowsInserted, combo, refit);
  QObject::connect(items, &QAbstractItemModel::rowsRemoved, combo, refit);
  QObject::connect(items, &QAbstractItemModel::dataChanged, combo, refit);
  QObject::connect(items, &QAbstractItemModel::modelReset, combo, refit);
}

}  // namespace printdesk
