#pragma once
// Ring dock: the ring list browser above the ring definition, the primitive
// ring size limit and "closed rings only"; "Calculate" enumerates the rings on
// a worker thread with a progress dialog and Cancel, and the rings go into the
// structure, its results file, the browser and the ring histogram page.
#include <QWidget>

#include "computation/rings.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::list_ring {
class HTMLWindow;
class TreeList;
}  // namespace vitrel::gui::tabs::list_ring

namespace vitrel::gui::tabs::ring {

using computation::RingType;

inline constexpr int DEFAULT_CUTOFF_SIZE = 24;

// What one calculation of the shown structure uses.
struct RingRequest {
  RingType type = RingType::GUTTMAN;
  int cutoff_size = DEFAULT_CUTOFF_SIZE;  // primitive rings only
  bool closed_only = true;
};

class RingTab : public QWidget {
  Q_OBJECT

 public:
  RingTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  RingType ring_type = RingType::GUTTMAN;

  list_ring::TreeList* tree_list;
  list_ring::HTMLWindow* html_view;
  QRadioButton* guttman_button;
  QRadioButton* king_button;
  QRadioButton* primitive_button;
  QSpinBox* cutoff_spin;
  QCheckBox* close_check;
  QPushButton* calculate_button;

  // The request the controls describe.
  RingRequest request() const;
  // Runs the calculation the controls describe; true when rings were found.
  // Cancel or an error leaves the previous rings and results file as they were.
  bool calculate();
  bool run(const RingRequest& request);
  // The structure's rings of every kind (and its bond table) to its results file.
  void write_results();

  // Guttman, 24, closed only, browser emptied.
  void refresh();
  void update_ring_buttons(const SettingsResultsPtr& sr);
  // The browser takes the current structure's rings.
  void refresh_tree();

 private:
  void on_type(RingType type);
  void show_results(const SettingsResultsPtr& sr);
};

class RingTabDock : public TabDock {
 public:
  RingTabDock(QWidget* parent, WindowServices* main_window);

  RingTab* ring_tab;

  void refresh() { ring_tab->refresh(); }
};

}  // namespace vitrel::gui::tabs::ring
