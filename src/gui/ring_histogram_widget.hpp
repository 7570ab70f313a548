#pragma once
// Ring-size histograms of the three ring kinds (page of the central stack).
#include "gui/plot_page.hpp"

namespace vitrel::gui {

class RingHistogramWidget : public PlotPage {
 public:
  using PlotPage::PlotPage;
};

}  // namespace vitrel::gui
