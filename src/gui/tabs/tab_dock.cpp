#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs {

TabDock::TabDock(const QString& title, QWidget* parent, WindowServices* main_window)
    : QDockWidget(title, parent), main_window(main_window) {
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
}

}  // namespace vitrel::gui::tabs
