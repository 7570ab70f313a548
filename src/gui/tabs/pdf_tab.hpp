#pragma once
// PDF dock: settings and start of the pair distribution calculation. Present
// and disabled until its panel is plugged in.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui::tabs::pdf {

class PDFTab : public QWidget {
 public:
  using QWidget::QWidget;
  SettingsResultsPtr settings_results;
  void update_calc_buttons(const SettingsResultsPtr& /*sr*/) {}
};

class PDFTabDock : public TabDock {
 public:
  PDFTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("PDF", parent, main_window), pdf_tab(new PDFTab(this)) {
    setWidget(pdf_tab);
  }

  PDFTab* pdf_tab;

  void refresh() {}
};

}  // namespace vitrel::gui::tabs::pdf
