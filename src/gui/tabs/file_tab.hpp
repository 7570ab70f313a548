#pragma once
// File dock: opens structure files (dialog or drag and drop), refuses what it
// cannot show, creates or reloads the results file beside each structure,
// keeps the list of loaded structures and makes the selected one current.
#include <QTreeWidget>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"
#include "pipeline/session_opening.hpp"

class QLabel;
class QPushButton;

namespace vitrel::core::io {
class InputFile;
}
namespace vitrel::gui::tabs::file {

class FileTab;

class TreeList : public QTreeWidget {
  Q_OBJECT

 public:
  TreeList(FileTab* file_tab, WindowServices* main_window);
  ~TreeList() override;

  FileTab* file_tab;
  WindowServices* main_window;
  std::map<std::string, std::string> path_dict;  // base name -> full path
  std::map<std::string, int> path_id_dict;       // base name -> position in list_settings_results
  std::vector<SettingsResultsPtr>& list_settings_results;  // the main window's list
  SettingsResultsPtr settings_results;                      // the structure this list made current
  std::string current_path;
  std::unique_ptr<core::io::InputFile> current_file;
  QTreeWidgetItem* current_item = nullptr;  // result entries go under it

  // Loads one file through a session (pipeline/session_opening.hpp). An
  // unsupported extension or a file the reader facade cannot open throws
  // (core::ValueError "Unknown file format", ...); every other refusal is told
  // through the logger and the log, adding nothing, and its reason kept for
  // `take_refusal`. A structure whose guessed cell the user does not accept is
  // listed but neither made current nor drawn.
  void add_file(const std::string& path);
  // Why the last `add_file` could not read its file (absent: it could, or the
  // user declined); asking clears it.
  std::optional<std::string> take_refusal();
  // True when the structure may be drawn: its file has a cell, or the user
  // accepts (now or earlier) an orthorhombic one guessed from the atoms.
  bool cell_shape_accepted(const std::string& path);
  // Asks about a guessed cell first; then draws the current structure. False
  // (nothing drawn) when the user declines.
  bool show_frame(const std::string& path, int frame);
  // Makes each selected structure current and draws it; one whose guessed
  // cell is declined is skipped and the selection returns to the current one.
  void selection_changed();
  void files_changed();
  // After a removal: the first structure that can be drawn without asking
  // becomes current; without one, the window returns to its empty state.
  void show_first_file();
  void append_selected_item(const std::string& name);
  // Position of the item with that text among the top-level items (-1: none).
  int item_position(const std::string& name) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // How this tab opens structures: the configuration's cutoff radius, the
  // element dialog for cfg files, results files checked by the checker
  // program with a box for a damaged one.
  pipeline::OpeningPolicy opening_policy();
  // The element dialog; absent when it is cancelled.
  std::optional<pipeline::ElementAnswer> ask_elements(const pipeline::ElementQuestion& question);
  // A reader for the path; null (refusal logged) for a file of several frames.
  std::unique_ptr<core::io::InputFile> open_single_frame(const std::string& path);
  // Lists an opened structure: tree item, recent files, the "has been opened" line.
  QTreeWidgetItem* list_structure(const SettingsResultsPtr& sr, const std::string& bname, bool reloaded);
  // Makes a newly listed structure current and shows it on the 3D page.
  void show_new_structure(QTreeWidgetItem* item, const SettingsResultsPtr& sr);
  void make_current(const SettingsResultsPtr& sr);
  void store_camera();
  // Enables what a shown structure needs: the page selector, the edit dock.
  void enable_structure_controls();
  // Selects exactly the item of the current structure (none for the empty one).
  void select_current_item();
  std::string path_of(const std::string& name) const;

  std::map<std::string, bool> cell_guessed_;  // path -> its reader guessed the cell
  std::optional<std::string> refusal_;
};

class FileTab : public QWidget {
  Q_OBJECT

 public:
  FileTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  std::string most_recent_path;  // the home directory
  std::set<std::string> guessed_volumes_for;
  std::optional<std::pair<std::string, int>> last_shown_filename_with_frame;
  // The program that checks results files before they are read in this
  // process: vitrel-cli beside the running executable.
  std::string results_checker;
  QPushButton* open_button;
  QPushButton* remove_button;
  QLabel* label;
  TreeList* file_list;

  void open_file_dialog();
  // Opens the given paths as the open dialog does: a file that cannot be read
  // gets a "Cannot open file" warning naming it and the reason (the log keeps
  // the detail).
  void open_files(const QStringList& paths, bool enable_save);
  void remove_selected_files();
  void append_item_in_selected(const std::string& name);
  // Cavities of the files and frames (the shown structure, frame 0, when
  // absent) after the calculation settings dialog; true when results came.
  bool calculate(std::optional<std::map<std::string, std::vector<int>>> datasets = std::nullopt);
};

class FileTabDock : public TabDock {
 public:
  FileTabDock(QWidget* parent, WindowServices* main_window);

  FileTab* file_tab;
};

}  // namespace vitrel::gui::tabs::file
