#pragma once
// Base of the nine docks: a dock that can be moved and floated but not closed,
// holding one tab widget.
#include <QDockWidget>

namespace vitrel::gui {
class MainWidget;
}

namespace vitrel::gui::tabs {

class TabDock : public QDockWidget {
 public:
  TabDock(const QString& title, QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
};

}  // namespace vitrel::gui::tabs
