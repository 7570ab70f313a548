#pragma once
// The main window: nine docks around a stack of six central pages, menus and
// toolbars, the one scene builder `vis`, and the list of loaded structures.
// Pages and tabs follow the current structure through `current_structure`,
// which the window announces (`replace_settings_results`, `update_status`,
// `refresh_all`), and ask the window for the rest through `WindowServices`.
#include <QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/io/structure_writers.hpp"
#include "gui/app/pages.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/window_services.hpp"

class QAction;
class QMenu;
class QDockWidget;

namespace vitrel::gui {

class Control;
class EditHistories;
class RecentFilesMenu;
class StructureStatusBar;
class Visualization;
class CentralWidget;
class CurrentStructure;
class VTKWidget;

namespace tabs::file { class FileTabDock; }
namespace tabs::view { class ViewTabDock; }
namespace tabs::edit { class EditTabDock; }
namespace tabs::statistics { class StatisticsTabDock; }
namespace tabs::pdf { class PDFTabDock; }
namespace tabs::ring { class RingTabDock; }
namespace tabs::cavity { class CavityTabDock; }
namespace tabs::log { class LogTabDock; }
namespace tabs::console { class ConsoleTabDock; }

// The version text "0.7.1" and the window title "VITREL (ver. 0.7.1)".
std::string version_text();
std::string window_title();

class MainWidget : public QMainWindow, public WindowServices {
  Q_OBJECT

 public:
  explicit MainWidget(Control* control, QWidget* parent = nullptr);
  ~MainWidget() override;

  Control* control;
  SettingsResultsPtr settings_results;
  // Made before every page and tab, which subscribe to it when they are built.
  CurrentStructure* current_structure = nullptr;
  std::vector<SettingsResultsPtr> list_settings_results;
  std::unique_ptr<Visualization> vis;
  CentralWidget* center = nullptr;

  tabs::file::FileTabDock* file_dock = nullptr;
  tabs::view::ViewTabDock* view_dock = nullptr;
  tabs::edit::EditTabDock* edit_dock = nullptr;
  tabs::statistics::StatisticsTabDock* statistics_dock = nullptr;
  tabs::pdf::PDFTabDock* pdf_dock = nullptr;
  tabs::ring::RingTabDock* ring_dock = nullptr;
  tabs::cavity::CavityTabDock* cavity_dock = nullptr;
  tabs::log::LogTabDock* log_dock = nullptr;
  tabs::console::ConsoleTabDock* console_dock = nullptr;
  // In the order file, view, edit, statistics, PDF, ring, cavity, log, console.
  std::array<QDockWidget*, 9> docks{};

  // One undo history per structure; Edit > Undo and Redo act on the shown one's.
  EditHistories* edit_histories = nullptr;
  StructureStatusBar* status_bar = nullptr;

  QAction* open_action = nullptr;
  RecentFilesMenu* recent_menu = nullptr;
  QAction* undo_action = nullptr;
  QAction* redo_action = nullptr;
  QAction* save_action = nullptr;
  // File > Export, one action per format of core/io/structure_writers.hpp (xyz and cfg first).
  std::vector<QAction*> export_actions;
  QMenu* export_menu = nullptr;
  QAction* exit_action = nullptr;
  QAction* edit_atoms_action = nullptr;
  QAction* edit_bonds_action = nullptr;
  QAction* edit_polyhedron_action = nullptr;
  QAction* edit_cell_action = nullptr;
  // View menu toggles, in menu order: Edit, Statistics, View, PDF, Cavity, RING, Log, Python Console.
  std::vector<QAction*> view_actions;
  QAction* fit_view_action = nullptr;  // the whole drawing in view (View menu, Style toolbar)
  QAction* reset_view_action = nullptr;  // the opening orientation, then fit view (View menu)
  QAction* ball_stick_action = nullptr;
  QAction* liquorice_stick_action = nullptr;
  QAction* vdw_action = nullptr;
  QAction* background_action = nullptr;
  QAction* blue_gradient_action = nullptr;
  QAction* black_action = nullptr;
  QAction* white_action = nullptr;
  QAction* diff_graph_action = nullptr;
  QAction* guide_action = nullptr;
  QAction* help_action = nullptr;

  // `settings_results` becomes the current structure of every page and tab.
  void replace_settings_results() override;
  // Turns the analysis docks on and tells every subscriber that the current
  // structure's results changed.
  void update_status() override;
  void update_cavity() override;
  void update_rings();
  void update_pdf(const SettingsResultsPtr& sr, bool show = true) override;
  void show_graph(int index) override;
  void append_result_file_tab(const std::string& name) override;
  // Every page and tab back to empty.
  void refresh_all() override;
  // Renders the 3D view again after a change of the scene.
  void render_view() override;
  // The page shown in the central stack.
  int current_page() const override;
  // One page redrawn from a structure.
  void update_page(int index, CompSettingResult& sr) override;
  void enable_page_selector(bool enabled) override;
  // The 3D view page.
  VTKWidget* view_page() const override;

  Visualization* scene() const override { return vis.get(); }
  CurrentStructure& current() override { return *current_structure; }
  SettingsResultsPtr& shown_structure() override { return settings_results; }
  std::vector<SettingsResultsPtr>& loaded_structures() override { return list_settings_results; }
  void record_edit(QUndoCommand* command) override;
  void disable_structure_docks() override;
  void enable_edit_dock() override;
  void enable_save() override;
  tabs::view::ViewTab* view_tab() const override;
  tabs::edit::EditTab* edit_tab() const override;
  tabs::file::FileTab* file_tab() const override;
  tabs::cavity::CavityTab* cavity_tab() const override;
  pipeline::Calculation* calculation() const override;
  bool calculate(const pipeline::CalculationSettings& settings, const Runner& run) override;
  const std::map<std::string, FrameResults>& calculated() const override;
  // Safe from any thread: queues a modal "Error" warning box on the GUI thread.
  void show_error(const std::string& text);
  void set_output_callbacks(std::function<void(int)> progress,
                            std::function<void(const std::vector<std::string>&)> print,
                            std::function<void()> finish, std::function<void(const std::string&)> error,
                            std::function<void(const std::string&, int)> log);
  void shutdown_kernel();


  // Save dialog, then the structure written to the chosen path. Write failures
  // are reported in a message box.
  void export_data(const core::io::StructureWriter& writer);
  // The writer behind `export_data`, without the dialog; throws on failure.
  void write_structure(const core::io::StructureWriter& writer, const std::string& path) const;

  void on_style(int view_type);
  void on_fit_view();
  void on_background(int back_color_type);
  void on_combo(int index);
  void on_raise_edit(int edit_type);
  void show_about();
  void show_guide();
  // The comparison dialog over the loaded structures, modal.
  void show_diff_graph();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void create_docks();
  void create_menus();
  void create_toolbars();
  // Export, the Edit entries, the styles and the comparison need a structure.
  void enable_structure_actions(const SettingsResultsPtr& sr);
};

}  // namespace vitrel::gui
