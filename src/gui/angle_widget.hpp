#pragma once
// Bond-angle histograms per element triplet (page of the central stack).
#include "gui/plot_page.hpp"

namespace vitrel::gui {

class AngleWidget : public PlotPage {
 public:
  using PlotPage::PlotPage;
};

}  // namespace vitrel::gui
