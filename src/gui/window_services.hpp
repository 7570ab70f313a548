#pragma once
// What the tabs and pages may ask of the main window: the scene builder and
// the 3D view, the page stack, the loaded structures, the controller's
// calculation and the few docks that drive one another. The main window
// implements it and hands itself to every tab and page it builds, so nothing
// below the window includes the window.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/comp_setting_result.hpp"
#include "pipeline/calculation.hpp"
#include "util/progress.hpp"

class QUndoCommand;

namespace vitrel::gui {

class CurrentStructure;
class Visualization;
class VTKWidget;

namespace tabs::view { class ViewTab; }
namespace tabs::edit { class EditTab; }
namespace tabs::file { class FileTab; }
namespace tabs::cavity { class CavityTab; }

class WindowServices {
 public:
  using FrameResults = pipeline::Calculation::FrameResults;
  // Runs a calculation body to its end (e.g. on a worker with a progress
  // window); false when it was cancelled.
  using Runner = std::function<bool(const std::function<void(util::Progress&)>& body)>;

  virtual ~WindowServices() = default;

  // The one scene builder of the 3D view.
  virtual Visualization* scene() const = 0;
  // Renders the 3D view again after a change of the scene.
  virtual void render_view() = 0;
  // The 3D view page.
  virtual VTKWidget* view_page() const = 0;

  // The page stack.
  virtual void show_graph(int index) = 0;
  virtual int current_page() const = 0;
  virtual void update_page(int index, CompSettingResult& sr) = 0;
  virtual void enable_page_selector(bool enabled) = 0;
  virtual void update_pdf(const SettingsResultsPtr& sr, bool show = true) = 0;
  virtual void update_cavity() = 0;

  // The current-structure notification every tab and page subscribes to.
  virtual CurrentStructure& current() = 0;
  // The structure shown; assign and call `replace_settings_results` to change it.
  virtual SettingsResultsPtr& shown_structure() = 0;
  // Every loaded structure, in the file tab's order.
  virtual std::vector<SettingsResultsPtr>& loaded_structures() = 0;
  // `shown_structure()` becomes the current structure of every page and tab.
  virtual void replace_settings_results() = 0;
  // Turns the analysis docks on and announces the current structure's results.
  virtual void update_status() = 0;
  // Every page and tab back to empty.
  virtual void refresh_all() = 0;

  // The file tab lists a result group written for the shown structure.
  virtual void append_result_file_tab(const std::string& name) = 0;
  // The docks of a structure (view, edit, statistics, PDF, ring, cavity) off.
  virtual void disable_structure_docks() = 0;
  virtual void enable_edit_dock() = 0;
  virtual void enable_save() = 0;

  // An edit the user has just made to the shown structure, for Edit > Undo
  // (gui/edit_history.hpp); ownership is taken. Dropped while an undo or redo
  // replays one, and without a structure.
  virtual void record_edit(QUndoCommand* command) = 0;

  // The docks' tabs that others drive; null while the window builds them.
  virtual tabs::view::ViewTab* view_tab() const = 0;
  virtual tabs::edit::EditTab* edit_tab() const = 0;
  virtual tabs::file::FileTab* file_tab() const = 0;
  virtual tabs::cavity::CavityTab* cavity_tab() const = 0;

  // The controller's calculation driver; null in a window without one.
  virtual pipeline::Calculation* calculation() const = 0;
  // Computes `settings` with the controller, its body run by `run`; errors are
  // reported to the user. True when it ran to its end.
  virtual bool calculate(const pipeline::CalculationSettings& settings, const Runner& run) = 0;
  // Per dataset of the last `calculate`, its frames' results.
  virtual const std::map<std::string, FrameResults>& calculated() const = 0;
};

}  // namespace vitrel::gui
