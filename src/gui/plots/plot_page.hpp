#pragma once
// Base of the plot pages of the central stack: disabled until a
// structure with its analysis is shown.
#include "gui/central_page.hpp"

namespace vitrel::gui {

class PlotPage : public CentralPage {
 public:
  PlotPage(QWidget* parent, WindowServices* main_window);
};

}  // namespace vitrel::gui
