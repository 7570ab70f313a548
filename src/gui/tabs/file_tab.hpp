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

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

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
  // Keyed by the name in the list: the base name, or for a second file of
  // that name "name — folder/" (see list_name).
  std::map<std::string, std::string> path_dict;  // list name -> full path
  std::map<std::string, int> path_id_dict;       // list name -> position in list_settings_results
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
  // Replaces the current structure by another frame of its file, read (or
  // reloaded from that frame's results file) on a worker; the view keeps its
  // camera and what it shows. Nothing changes when it is cancelled or fails.
  void show_frame_of_current(int frame);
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
  // Lists an opened structure: tree item (the full path as tooltip), recent
  // files, the "has been opened" line naming its results file.
  QTreeWidgetItem* list_structure(const SettingsResultsPtr& sr, const std::string& bname, pipeline::Opened opened);
  // True when the file (by canonical path, not by name) is in the list.
  bool is_loaded(const std::string& path) const;
  // The name the list shows for a new file: its base name, with its folder
  // added when another file of that name is listed.
  std::string list_name(const std::string& path) const;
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
  // Where the open dialog starts: the folder of the last file opened (at
  // start the newest recent file's, else the home directory).
  std::string most_recent_path;
  std::set<std::string> guessed_volumes_for;
  std::optional<std::pair<std::string, int>> last_shown_filename_with_frame;
  // The program that checks results files before they are read in this
  // process: vitrel-cli beside the running executable.
  std::string results_checker;
  QPushButton* open_button;
  QPushButton* remove_button;
  QLabel* label;
  TreeList* file_list;
  // Frame of a trajectory: a box and a slider, numbered from 0 as in vitrel-cli.
  QWidget* frame_row;
  QSpinBox* frame_box;
  QSlider* frame_slider;
  QLabel* frame_count;
  QCheckBox* over_all_frames;  // the PDF, coordination and angles averaged over every frame

  // True when the analyses of the current structure are to be averaged over
  // all frames of its file (the tick is on and the file has several).
  bool average_over_frames() const;

  void open_file_dialog();
  // Opens the given paths as the open dialog does: a file that cannot be read
  // gets a "Cannot open file" warning naming it and the reason (the log keeps
  // the detail).
  void open_files(const QStringList& paths, bool enable_save);
  void remove_selected_files();
  void append_item_in_selected(const std::string& name);
  // Shows the frame box for a structure of several frames, at its frame.
  void update_frame_box(const SettingsResultsPtr& sr);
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
