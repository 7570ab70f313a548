#include "gui/availability.hpp"

#include <QAction>
#include <QComboBox>
#include <QStandardItemModel>
#include <QWidget>

namespace vitrel::gui {

void set_enabled(QWidget* widget, Feature feature, bool enabled) {
  const bool on = available(feature);
  widget->setEnabled(enabled && on);
  if (!on) widget->setToolTip(not_available_text);
}

void set_enabled(QAction* action, Feature feature, bool enabled) {
  const bool on = available(feature);
  action->setEnabled(enabled && on);
  if (!on) action->setToolTip(not_available_text);
}

void set_item_enabled(QComboBox* combo, int index, Feature feature, bool enabled) {
  const bool on = available(feature);
  if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
    if (QStandardItem* item = model->item(index)) item->setEnabled(enabled && on);
  if (!on) combo->setItemData(index, not_available_text, Qt::ToolTipRole);
}

}  // namespace vitrel::gui
