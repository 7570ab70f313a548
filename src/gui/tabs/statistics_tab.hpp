#pragma once
// Statistics dock ("Atoms"): the atom list browser of the current structure,
// a tree of its atoms beside an HTML view of the chosen entry.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::list_atom {
class TreeList;
class HTMLWindow;
}  // namespace vitrel::gui::tabs::list_atom

namespace vitrel::gui::tabs::statistics {

class StatisticsTab : public QWidget {
 public:
  StatisticsTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  list_atom::TreeList* tree_list;
  list_atom::HTMLWindow* html_view;

  void update_results(const SettingsResultsPtr& sr);
  void refresh();
};

class StatisticsTabDock : public TabDock {
 public:
  StatisticsTabDock(QWidget* parent, WindowServices* main_window);

  StatisticsTab* statistics_tab;

  void refresh();
  void update_results(const SettingsResultsPtr& sr);
};

}  // namespace vitrel::gui::tabs::statistics
