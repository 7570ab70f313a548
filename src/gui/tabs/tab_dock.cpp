#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs {

TabDock::TabDock(const QString& title, QWidget* parent, WindowServices* main_window)
    : QDockWidget(title, parent), main_window(main_window) {
  // Closed docks come back through the View menu.
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
}

}  // namespace vitrel::gui::tabs
