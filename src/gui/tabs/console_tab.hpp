#pragma once
// Console dock: the embedded Python console with the scripting module
// `rarav` attached to this window. The interpreter starts when the console is
// first shown (or asked for), so windows that never open it pay nothing.
#include <QWidget>

#include <memory>

#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::console {

class ConsoleWidget;
class MainWindowHost;

class ConsoleTab : public QWidget {
  Q_OBJECT

 public:
  ConsoleTab(QWidget* parent, WindowServices* main_window);
  ~ConsoleTab() override;

  // The console, started on first use.
  ConsoleWidget* console();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  WindowServices* main_window_;
  std::unique_ptr<MainWindowHost> host_;
  ConsoleWidget* console_ = nullptr;
};

class ConsoleTabDock : public TabDock {
 public:
  ConsoleTabDock(QWidget* parent, WindowServices* main_window)
      : TabDock("Console", parent, main_window), console_tab(new ConsoleTab(this, main_window)) {
    setWidget(console_tab);
  }

  ConsoleTab* console_tab;
};

}  // namespace vitrel::gui::tabs::console
