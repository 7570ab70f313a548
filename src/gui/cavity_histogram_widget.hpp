#pragma once
// Histograms of cavity volumes, areas and shape parameters (page of the central stack).
#include "gui/plot_page.hpp"

namespace vitrel::gui {

class CavityHistogramWidget : public PlotPage {
 public:
  using PlotPage::PlotPage;
};

}  // namespace vitrel::gui
