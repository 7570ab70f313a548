#pragma once
// Statistics dock ("Atoms"): composition, density and bond statistics of the
// current structure. Present and disabled until its panel is plugged in.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::statistics {

class StatisticsTab : public QWidget {
 public:
  using QWidget::QWidget;
  SettingsResultsPtr settings_results;
};

class StatisticsTabDock : public TabDock {
 public:
  StatisticsTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("Atoms", parent, main_window), statistics_tab(new StatisticsTab(this)) {
    setWidget(statistics_tab);
  }

  StatisticsTab* statistics_tab;

  void refresh() {}
  void update_results(const SettingsResultsPtr& sr) { statistics_tab->settings_results = sr; }
};

}  // namespace vitrel::gui::tabs::statistics
