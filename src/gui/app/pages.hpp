#pragma once
// The central pages, in the order of the page selector and the page stack:
// the index every caller names a page by, its title and the factory that
// makes its widget. Adding a page is one row in the table (gui/app/pages.cpp).
#include <array>

#include "gui/central_page.hpp"

namespace vitrel::gui {

struct PageEntry {
  PageIndex index;
  const char* title;
  CentralPage* (*make)(QWidget* parent, WindowServices* main_window);
};

// Row i is the page of index i.
const std::array<PageEntry, page_count>& pages();

}  // namespace vitrel::gui
