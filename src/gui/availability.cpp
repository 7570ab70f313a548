/*
 * Applies one rule to widgets, actions and combo entries: a control is enabled only when both the
 * caller and available() agree. mark_dock_tabs reads the state and tooltip left on the docks, so
 * set_enabled has to come first.
 */
#include "gui/availability.hpp"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QPalette>
#include <QStandardItemModel>
#include <QTabBar>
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
  // A combo box has no switch per entry; its default model, a QStandardItemModel, does.
  if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
    if (QStandardItem* item = model->item(index)) item->setEnabled(enabled && on);
  if (!on) combo->setItemData(index, not_available_text, Qt::ToolTipRole);
}

void mark_dock_tabs(QMainWindow* window) {
  const auto docks = window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly);
  for (QTabBar* bar : window->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
    for (int i = 0; i < bar->count(); ++i)
      for (QDockWidget* dock : docks) {
        // Qt offers no link from a tab to its dock, so the two are matched by title.
        if (dock->windowTitle() != bar->tabText(i)) continue;
        const bool unavailable = !dock->isEnabled() && dock->toolTip() == not_available_text;
        bar->setTabToolTip(i, unavailable ? not_available_text : dock->windowTitle());
        const QColor grey = bar->palette().color(QPalette::Disabled, QPalette::WindowText);
        // An invalid colour gives the tab back its default text colour.
        bar->setTabTextColor(i, unavailable ? grey : QColor());
      }
}

}  // namespace vitrel::gui
