#pragma once
// The central pages, in the order of the page selector and the page stack:
// the index every caller names a page by, its title and the factory that
// makes its widget. Adding a page is one row in the table (gui/pages.cpp).
#include <array>

class QWidget;

namespace vitrel::gui {

class CentralPage;
class MainWidget;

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
  CentralPage* (*make)(QWidget* parent, MainWidget* main_window);
};

inline constexpr std::size_t page_count = 6;

// Row i is the page of index i.
const std::array<PageEntry, page_count>& pages();

}  // namespace vitrel::gui
