#pragma once
// Console dock: the embedded scripting console. Present, empty until the
// console is plugged in.
#include <QWidget>

#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::console {

class ConsoleTab : public QWidget {
 public:
  using QWidget::QWidget;
};

class ConsoleTabDock : public TabDock {
 public:
  ConsoleTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("console", parent, main_window), console_tab(new ConsoleTab(this)) {
    setWidget(console_tab);
  }

  ConsoleTab* console_tab;
};

}  // namespace vitrel::gui::tabs::console
