#pragma once
// Cavity dock: cavity calculation settings and results. Present and disabled
// until its panel is plugged in; its progress dialog already receives the
// progress, step and finish messages of every calculation.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::cavity {

class CavityTab : public QWidget {
 public:
  explicit CavityTab(QWidget* parent) : QWidget(parent), progress_dialog(new dialogs::ProgressDialog(this)) {}
  SettingsResultsPtr settings_results;
  dialogs::ProgressDialog* progress_dialog;
  void update_status(const SettingsResultsPtr& /*sr*/) {}
  void update_results(const SettingsResultsPtr& /*sr*/) {}
};

class CavityTabDock : public TabDock {
 public:
  CavityTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("Cavity", parent, main_window), cavity_tab(new CavityTab(this)) {
    setWidget(cavity_tab);
  }

  CavityTab* cavity_tab;

  void refresh() {}
};

}  // namespace vitrel::gui::tabs::cavity
