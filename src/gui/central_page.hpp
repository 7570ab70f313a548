#pragma once
// What the page stack asks of each of its pages (the 3D view and the plot
// pages): show yourself, redraw from a structure, go back to empty. A page
// follows the current structure through `follow`. Pages are named by their
// index in the stack; their table is gui/app/pages.hpp.
#include <QWidget>

#include <cstddef>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {

class CurrentStructure;
class MainWidget;

enum PageIndex : int {
  PAGE_3D = 0,
  PAGE_COORD_NUM = 1,
  PAGE_ANGLE = 2,
  PAGE_PDF = 3,
  PAGE_RING_HISTOGRAM = 4,
  PAGE_CAVITY_HISTOGRAM = 5,
};

inline constexpr std::size_t page_count = 6;

class CentralPage : public QWidget {
 public:
  CentralPage(QWidget* parent, MainWidget* main_window) : QWidget(parent), main_window(main_window) {}

  MainWidget* main_window;
  SettingsResultsPtr settings_results;

  // Becomes current in the stack.
  virtual void activate() {}
  virtual void update_status(CompSettingResult& /*settings_results*/) {}
  // Back to the empty page.
  virtual void refresh_data_gui() {}
  // A new current structure; the default only keeps it.
  virtual void structure_changed(const SettingsResultsPtr& sr) { settings_results = sr; }

  // Subscribes the three calls above to the window's notification.
  void follow(CurrentStructure& current);
};

}  // namespace vitrel::gui
