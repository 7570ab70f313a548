/*
 * Builds the page disabled and gives it a status update that does nothing.
 */
#include "gui/plot_page.hpp"

namespace vitrel::gui {

PlotPage::PlotPage(QWidget* parent, MainWidget* main_window) : QWidget(parent), main_window(main_window) {
  setEnabled(false);
}

void PlotPage::update_status(CompSettingResult& /*settings_results*/) {}

}  // namespace vitrel::gui
