#pragma once
// Coordination-number histograms per element (page of the central stack).
#include "gui/plot_page.hpp"

namespace vitrel::gui {

class CoordNumWidget : public PlotPage {
 public:
  using PlotPage::PlotPage;
};

}  // namespace vitrel::gui
