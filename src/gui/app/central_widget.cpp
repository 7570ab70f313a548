/*
 * Builds the page stack and the combo box above it from the same page table, so a combo index and
 * a stack index mean the same page. A user's choice goes to the main window's on_combo, while
 * GLStack::activate does the actual switch and then lets the page react. Structure changes reach
 * the pages through the subscriptions made in follow.
 */
#include "gui/app/central_widget.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QVBoxLayout>

#include "gui/app/main_widget.hpp"
#include "gui/plots/pages/angle_widget.hpp"
#include "gui/plots/pages/cavity_histogram_widget.hpp"
#include "gui/plots/pages/coord_num_widget.hpp"
#include "gui/plots/pages/network_widget.hpp"
#include "gui/plots/pages/pdf_widget.hpp"
#include "gui/plots/pages/pore_size_widget.hpp"
#include "gui/plots/pages/ring_histogram_widget.hpp"
#include "gui/plots/pages/voronoi_widget.hpp"
#include "gui/view3d/vtk_widget.hpp"

namespace vitrel::gui {

GLStack::GLStack(QWidget* parent, MainWidget* main_window) : QStackedWidget(parent), main_window(main_window) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  for (const PageEntry& entry : pages()) {
    CentralPage* page = entry.make(this, main_window);
    // The array is filled by entry.index but the stack by loop order. activate uses one index for
    // both, so the table must list its entries in index order.
    page_widgets[entry.index] = page;
    addWidget(page);
  }
  vtk_widget = dynamic_cast<VTKWidget*>(page_widgets[PAGE_3D]);
  coord_num_widget = dynamic_cast<CoordNumWidget*>(page_widgets[PAGE_COORD_NUM]);
  angle_widget = dynamic_cast<AngleWidget*>(page_widgets[PAGE_ANGLE]);
  pdf_widget = dynamic_cast<PDFWidget*>(page_widgets[PAGE_PDF]);
  ring_histogram_widget = dynamic_cast<RingHistogramWidget*>(page_widgets[PAGE_RING_HISTOGRAM]);
  cavity_histogram_widget = dynamic_cast<CavityHistogramWidget*>(page_widgets[PAGE_CAVITY_HISTOGRAM]);
  pore_size_widget = dynamic_cast<PoreSizeWidget*>(page_widgets[PAGE_PORE_SIZE]);
  voronoi_widget = dynamic_cast<VoronoiWidget*>(page_widgets[PAGE_VORONOI]);
  network_widget = dynamic_cast<NetworkWidget*>(page_widgets[PAGE_NETWORK]);
}

void GLStack::activate(int index) {
  setCurrentIndex(index);
  // The current page is set first, so the page is already the stack's current one when its own
  // activate runs.
  if (index >= 0 && index < static_cast<int>(page_count)) page_widgets[index]->activate();
}

void GLStack::follow(CurrentStructure& current) {
  for (CentralPage* page : page_widgets) page->follow(current);
}

CentralWidget::CentralWidget(QWidget* parent, MainWidget* main_window)
    : QWidget(parent), main_window(main_window), control(main_window ? main_window->control : nullptr) {
  gl_stack = new GLStack(this, main_window);

  combo = new QComboBox(this);
  for (const PageEntry& page : pages()) combo->addItem(page.title);
  combo->setEnabled(false);
  combo->setToolTip("The page shown here: the 3D view or the plot of an analysis");
  // QComboBox emits activated only for a user's choice, so setting the index from code does not
  // call on_combo. Without a main window the combo stays unconnected.
  if (main_window)
    connect(combo, &QComboBox::activated, main_window, [main_window](int index) { main_window->on_combo(index); });

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(combo);
  layout->addWidget(gl_stack);
}

void CentralWidget::closeEvent(QCloseEvent* event) {
  // Qt sends no close event to the children of a closing widget, so the 3D view has to be closed
  // explicitly.
  gl_stack->vtk_widget->close();
  QWidget::closeEvent(event);
}

}  // namespace vitrel::gui
