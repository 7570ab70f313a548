/*
 * Holds the constant table that ties each central page's index to its title and to a function that
 * builds its widget, and hands it out by reference through `pages`. The functions share one
 * signature, so a caller can build a page from its row without knowing the widget's class. A
 * compile-time check ties the order of the rows to the indexes.
 */
#include "gui/app/pages.hpp"

#include "gui/plots/pages/angle_widget.hpp"
#include "gui/plots/pages/cavity_histogram_widget.hpp"
#include "gui/plots/pages/coord_num_widget.hpp"
#include "gui/plots/pages/network_widget.hpp"
#include "gui/plots/pages/pdf_widget.hpp"
#include "gui/plots/pages/pore_size_widget.hpp"
#include "gui/plots/pages/ring_histogram_widget.hpp"
#include "gui/plots/pages/voronoi_widget.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui {

namespace {

template <class Page>
CentralPage* make_page(QWidget* parent, WindowServices* main_window) {
  return new Page(parent, main_window);
}

// The 3D page draws with the window's scene builder.
CentralPage* make_view_page(QWidget* parent, WindowServices* main_window) {
  // Without a window there is no scene builder to ask for, and the page is given null.
  return new VTKWidget(parent, main_window, main_window ? main_window->scene() : nullptr);
}

constexpr std::array<PageEntry, page_count> table{{
    {PAGE_3D, "3D View", &make_view_page},
    {PAGE_COORD_NUM, "Coordination Number Histogram", &make_page<CoordNumWidget>},
    {PAGE_ANGLE, "Bond Angle Histogram", &make_page<AngleWidget>},
    {PAGE_PDF, "Pair Distribution Function", &make_page<PDFWidget>},
    {PAGE_RING_HISTOGRAM, "Ring Histogram", &make_page<RingHistogramWidget>},
    {PAGE_CAVITY_HISTOGRAM, "Cavity Histogram", &make_page<CavityHistogramWidget>},
    {PAGE_NETWORK, "Network Connectivity", &make_page<NetworkWidget>},
    {PAGE_VORONOI, "Voronoi Volumes", &make_page<VoronoiWidget>},
    {PAGE_PORE_SIZE, "Pore Size Distribution", &make_page<PoreSizeWidget>},
}};

// With the angle and PDF rows swapped, row 2 would hold index 3 and the build would stop here.
constexpr bool in_index_order() {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].index != static_cast<int>(i)) return false;
  return true;
}
static_assert(in_index_order(), "a page's row is its index");

}  // namespace

const std::array<PageEntry, page_count>& pages() { return table; }

}  // namespace vitrel::gui
