#pragma once
// Base of the nine docks: a dock that can be moved and floated but not closed,
// holding one tab widget.
#include <QDockWidget>

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs {

class TabDock : public QDockWidget {
 public:
  TabDock(const QString& title, QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
};

}  // namespace vitrel::gui::tabs
