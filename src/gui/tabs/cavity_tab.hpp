#pragma once
// Cavity dock: the cavity list browser above the cutoff radius per element, the grid resolution and
// "Calculate", which runs the cavity computation on a worker thread with a
// progress dialog and Cancel; the results go into the structure, its results
// file and the 3D view. Its progress dialog also receives the progress, step
// and finish messages of every calculation.
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/results_file.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::list_cavity {
class HTMLWindow;
class TreeList;
}  // namespace vitrel::gui::tabs::list_cavity

namespace vitrel::gui::tabs::cavity {

inline constexpr int RES_MIN = 32;
inline constexpr int RES_MAX = 1024;
inline constexpr int RES_INTERVAL = 32;

// Slider step s stands for 32 s + 32; a typed resolution moves the slider to
// the step at or below it.
int resolution_of_step(int step);
int step_of_resolution(int resolution);
// The whole number of `text` when it lies in RES_MIN ... RES_MAX; absent for
// anything else (not a number, or a grid too coarse or too large).
std::optional<int> parse_resolution(const QString& text);
// What the resolution counts and how it sets the grid step, for its fields.
QString resolution_tooltip();

// What one calculation of the shown structure uses.
struct CavityRequest {
  int resolution = 64;
  core::CutoffRadiiSetting cutoff_radii;
  bool gyration_tensor = true;
  core::Spheres spheres = core::Spheres::exact;
};

class CavityTab : public QWidget {
  Q_OBJECT

 public:
  CavityTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;

  list_cavity::TreeList* tree_list;
  list_cavity::HTMLWindow* html_view;
  int resolution;
  std::vector<std::string> elements;  // columns of the radii table
  QTableWidget* radii_table;
  QSlider* resolution_slider;
  QLineEdit* resolution_edit;
  QCheckBox* spheres_check;
  QPushButton* calculate_button;

  void refresh();
  void update_status(const SettingsResultsPtr& sr);
  void update_results(const SettingsResultsPtr& sr);
  // Runs the computation for the shown structure; true when results were
  // computed. Cancel or an error leaves the previous results and file as they were.
  bool calculate();
  // The same with a given request (the file tab's settings dialog); a
  // resolution outside RES_MIN ... RES_MAX is refused with a message.
  bool run(const CavityRequest& request);
  // Makes computed cavities the structure's: logs the counts, saves them into
  // its results file and redraws what shows them.
  void take_over(const SettingsResultsPtr& sr, CavityResult record);
  // Row 1 of the table; a cell that is not a number is reported and gives absent.
  std::optional<std::map<std::string, double>> cutoff_radii();
  // Enter in the resolution box.
  void on_resolution_entered();

 private:
  void fill_table(const CompSettingResult& sr);
  // After a cancelled or failed run: the resolution and radii of the results
  // shown (the defaults without any), not those of the run that did not finish.
  void show_parameters_of(const SettingsResultsPtr& sr);
  void show_resolution();
};

class CavityTabDock : public TabDock {
 public:
  CavityTabDock(QWidget* parent, WindowServices* main_window)
      : TabDock("Cavity", parent, main_window), cavity_tab(new CavityTab(this, main_window)) {
    setWidget(cavity_tab);
  }

  CavityTab* cavity_tab;

  void refresh() { cavity_tab->refresh(); }
};

}  // namespace vitrel::gui::tabs::cavity
