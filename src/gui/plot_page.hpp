#pragma once
// Base of the five plot pages of the central stack. Until its analysis is
// plugged in, a page is an empty, disabled widget that accepts every call of
// the main window's contract.
#include <QWidget>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {

class MainWidget;

class PlotPage : public QWidget {
 public:
  PlotPage(QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
  SettingsResultsPtr settings_results;

  virtual void activate() {}
  virtual void update_status(CompSettingResult& settings_results);
  // Back to the empty plot.
  virtual void refresh_data_gui() {}
};

}  // namespace vitrel::gui
