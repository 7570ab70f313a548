/*
 * Starts each plot page disabled, child widgets included, until something enables it.
 */
#include "gui/plots/plot_page.hpp"

namespace vitrel::gui {

PlotPage::PlotPage(QWidget* parent, WindowServices* main_window) : CentralPage(parent, main_window) {
  setEnabled(false);
}

}  // namespace vitrel::gui
