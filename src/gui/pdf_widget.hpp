#pragma once
// Pair distribution functions and structure factors (page of the central stack).
#include "gui/plot_page.hpp"

namespace vitrel::gui {

class PDFWidget : public PlotPage {
 public:
  using PlotPage::PlotPage;

  void update_results(const SettingsResultsPtr& sr) { settings_results = sr; }
};

}  // namespace vitrel::gui
