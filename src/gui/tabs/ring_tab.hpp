#pragma once
// Ring dock: ring enumeration settings and the ring list. Present and disabled
// until its panel is plugged in.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::ring {

class RingTab : public QWidget {
 public:
  using QWidget::QWidget;
  SettingsResultsPtr settings_results;
  void refresh_tree() {}
  void update_ring_buttons(const SettingsResultsPtr& /*sr*/) {}
};

class RingTabDock : public TabDock {
 public:
  RingTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("Ring", parent, main_window), ring_tab(new RingTab(this)) {
    setWidget(ring_tab);
  }

  RingTab* ring_tab;

  void refresh() {}
};

}  // namespace vitrel::gui::tabs::ring
