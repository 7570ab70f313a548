/*
 * Builds the stack of pages and the combo box that selects among them. The combo box does not
 * switch pages itself: a user's choice goes to the main window's on_combo(), while
 * GLStack::activate() is what makes a page current and lets it prepare itself.
 * GLStack::update_status() hands a structure to the pages, including those not on screen.
 */
#include "gui/central_widget.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QVBoxLayout>

#include "gui/angle_widget.hpp"
#include "gui/availability.hpp"
#include "gui/cavity_histogram_widget.hpp"
#include "gui/coord_num_widget.hpp"
#include "gui/main_widget.hpp"
#include "gui/pdf_widget.hpp"
#include "gui/ring_histogram_widget.hpp"
#include "gui/vtk_widget.hpp"

namespace vitrel::gui {

GLStack::GLStack(QWidget* parent, MainWidget* main_window) : QStackedWidget(parent), main_window(main_window) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  vtk_widget = new VTKWidget(this, main_window);
  coord_num_widget = new CoordNumWidget(this, main_window);
  angle_widget = new AngleWidget(this, main_window);
  pdf_widget = new PDFWidget(this, main_window);
  ring_histogram_widget = new RingHistogramWidget(this, main_window);
  cavity_histogram_widget = new CavityHistogramWidget(this, main_window);
  // activate() passes its index to setCurrentIndex(), which counts pages in the order added here,
  // so this order must match the PAGE_ constants.
  addWidget(vtk_widget);
  addWidget(coord_num_widget);
  addWidget(angle_widget);
  addWidget(pdf_widget);
  addWidget(ring_histogram_widget);
  addWidget(cavity_histogram_widget);
}

void GLStack::activate(int index) {
  setCurrentIndex(index);
  switch (index) {
    case PAGE_3D: vtk_widget->activate(); break;
    case PAGE_COORD_NUM: coord_num_widget->activate(); break;
    case PAGE_ANGLE: angle_widget->activate(); break;
    case PAGE_PDF: pdf_widget->activate(); break;
    case PAGE_RING_HISTOGRAM: ring_histogram_widget->activate(); break;
    case PAGE_CAVITY_HISTOGRAM: cavity_histogram_widget->activate(); break;
    default: break;
  }
}

void GLStack::update_status(CompSettingResult& settings_results) {
  vtk_widget->update_status(settings_results);
  coord_num_widget->update_status(settings_results);
  angle_widget->update_status(settings_results);
  pdf_widget->update_status(settings_results);
  ring_histogram_widget->update_status(settings_results);
  cavity_histogram_widget->update_status(settings_results);
}

// `control` is copied from the main window once, so the main window must have set its own before
// it creates this widget.
CentralWidget::CentralWidget(QWidget* parent, MainWidget* main_window)
    : QWidget(parent), main_window(main_window), control(main_window ? main_window->control : nullptr) {
  gl_stack = new GLStack(this, main_window);

  combo = new QComboBox(this);
  for (const PageEntry& page : pages) {
    combo->addItem(page.title);
    // page.index serves as the row of the item just added, so `pages` must be listed in index
    // order from 0.
    if (page.feature) set_item_enabled(combo, page.index, *page.feature, true);
  }
  combo->setEnabled(false);
  // `activated` fires only when the user picks an item, so setting the index from code does not
  // call on_combo().
  if (main_window)
    connect(combo, &QComboBox::activated, main_window, [main_window](int index) { main_window->on_combo(index); });

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(combo);
  layout->addWidget(gl_stack);
}

void CentralWidget::closeEvent(QCloseEvent* event) {
  // Qt sends a close event to the closed widget but not to its children, so the 3D view has to be
  // closed explicitly.
  gl_stack->vtk_widget->close();
  QWidget::closeEvent(event);
}

}  // namespace vitrel::gui
