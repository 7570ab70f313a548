#pragma once
// Log dock: every line of the log callback with its level, time and text,
// coloured by level. Worker threads log too, so the dock queues each line to
// the GUI thread.
#include <QWidget>

#include <string>

#include "gui/tabs/tab_dock.hpp"

class QTextEdit;

namespace vitrel::gui::tabs::log {

// Style class and level word of a logging level ("info" / "INFO", ...). A level
// of 0 (none given) counts as WARNING; levels the program does not log (DEBUG,
// others) use the grey `default` class and their number.
struct LevelStyle {
  QString css_class, word;
};
LevelStyle level_style(int level);

class LogTab : public QWidget {
 public:
  explicit LogTab(QWidget* parent);

  QTextEdit* log_area;

  // GUI thread only.
  void append_log(const QString& message, int level);
};

class LogTabDock : public TabDock {
 public:
  LogTabDock(QWidget* parent, WindowServices* main_window);

  LogTab* log_tab;

  // Any thread: queues the line for the tab on the GUI thread.
  void append_log(const std::string& message, int level);
};

}  // namespace vitrel::gui::tabs::log
