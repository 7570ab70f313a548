#pragma once
// The central pages, in the order of the page selector and the page stack:
// the index every caller names a page by, its title and the feature that
// gates its selector entry. Adding a page is one row here plus its widget in
// the stack (gui/central_widget.hpp).
#include <array>
#include <optional>

#include "gui/availability.hpp"

namespace vitrel::gui {

enum PageIndex : int {
  PAGE_3D = 0,
  PAGE_COORD_NUM = 1,
  PAGE_ANGLE = 2,
  PAGE_PDF = 3,
  PAGE_RING_HISTOGRAM = 4,
  PAGE_CAVITY_HISTOGRAM = 5,
};

struct PageEntry {
  PageIndex index;
  const char* title;
  std::optional<Feature> feature;  // absent: always available
};

inline constexpr std::array<PageEntry, 6> pages{{
    {PAGE_3D, "3D View", std::nullopt},
    {PAGE_COORD_NUM, "Coordination Number Histogram", Feature::CoordNumPage},
    {PAGE_ANGLE, "Bond Angle Histogram", Feature::AnglePage},
    {PAGE_PDF, "Pair Distribution Function", std::nullopt},
    {PAGE_RING_HISTOGRAM, "Ring Histogram", Feature::RingHistogramPage},
    {PAGE_CAVITY_HISTOGRAM, "Cavity Histogram", Feature::CavityHistogramPage},
}};

constexpr bool pages_in_index_order() {
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].index != static_cast<int>(i)) return false;
  return true;
}
static_assert(pages_in_index_order(), "a page's row is its index");

}  // namespace vitrel::gui
