#pragma once
// What the page stack asks of each of its pages (the 3D view and the plot
// pages): show yourself, redraw from a structure, go back to empty. A page
// follows the current structure through `follow`. Pages are named by their
// index in the stack; their table is gui/app/pages.hpp.
#include <QWidget>

#include <cstddef>
#include <string>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {

class CurrentStructure;
class WindowServices;

enum PageIndex : int {
  PAGE_3D = 0,
  PAGE_COORD_NUM = 1,
  PAGE_ANGLE = 2,
  PAGE_PDF = 3,
  PAGE_RING_HISTOGRAM = 4,
  PAGE_CAVITY_HISTOGRAM = 5,
  PAGE_NETWORK = 6,
  PAGE_VORONOI = 7,
  PAGE_PORE_SIZE = 8,
};

inline constexpr std::size_t page_count = 9;

class CentralPage : public QWidget {
 public:
  CentralPage(QWidget* parent, WindowServices* main_window) : QWidget(parent), main_window(main_window) {}

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  // The window's current structure once the page follows it; null before
  // and for a page on its own (tests).
  CurrentStructure* current_structure = nullptr;

  // Becomes current in the stack.
  virtual void activate() {}
  virtual void update_status(CompSettingResult& /*settings_results*/) {}
  // Back to the empty page.
  virtual void refresh_data_gui() {}
  // A new current structure; the default only keeps it.
  virtual void structure_changed(const SettingsResultsPtr& sr) { settings_results = sr; }

  // Subscribes the three calls above to the window's notification.
  void follow(CurrentStructure& current);

 protected:
  // Holds `sr` shared when it is the current structure.
  void keep_if_current(CompSettingResult& sr);
  // Tells the window that a result group of the current structure was written.
  void announce_stored(const std::string& group);
};

}  // namespace vitrel::gui
