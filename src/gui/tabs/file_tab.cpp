/*
 * Opens structure files, keeps the list of those loaded and decides which one the window shows.
 * Files from the dialog or a drop go through open_files to add_file, which reads on a worker
 * thread, sends questions back to the GUI thread and lists a structure once its record is
 * complete. Tree row, path_id_dict and list_settings_results share one numbering, so opening and
 * removal must change them together. make_current switches the window to another record; the
 * camera has to be stored before that, as it is written to the record current at the time.
 */
#include "gui/tabs/file_tab.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "config/configuration.hpp"
#include "core/file.hpp"
#include "gui/central_page.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/element_settings_dialog.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"
#include "pipeline/results_file_check.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::file {

namespace fs = std::filesystem;
namespace msg = util::messages;

namespace {

util::Logger& logger() { return util::get_logger("gui.file_tab"); }

// Existing regular files among the file URLs of a drag.
QStringList dropped_files(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.scheme() != "file") continue;
    const QFileInfo info(url.toLocalFile());
    // Folders are left out, so a drag holding only folders or web links yields an empty list and
    // is refused.
    if (info.exists() && info.isFile()) paths << info.filePath();
  }
  return paths;
}

// Runs `f` on the thread of `context` (the GUI thread) and returns its result:
// the opening runs on a worker, its questions and warnings are widgets.
template <class F>
auto on_gui_thread(QObject* context, F f) {
  using Result = decltype(f());
  // A blocking queued call to the calling thread itself would wait for ever, so a caller already
  // there runs f directly.
  if (QThread::currentThread() == context->thread()) return f();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
  } else {
    // The call returns after f has run, so capturing locals by reference holds; Result must be
    // default-constructible and assignable.
    Result result{};
    QMetaObject::invokeMethod(context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

// Where the open dialog starts: the folder of the newest recent file while it
// exists, else the home folder.
std::string first_dialog_folder() {
  // Empty entries are skipped, but only the first real one is tried: if its folder is gone, older
  // entries are not searched.
  for (const std::string& recent : config::config().recent_files) {
    if (recent.empty()) continue;
    const QString folder = QFileInfo(QString::fromStdString(recent)).absolutePath();
    if (QFileInfo(folder).isDir()) return folder.toStdString();
    break;
  }
  return QDir::homePath().toStdString();
}

}  // namespace

TreeList::TreeList(FileTab* file_tab, WindowServices* main_window)
    : QTreeWidget(file_tab), file_tab(file_tab), main_window(main_window),
      list_settings_results(main_window->loaded_structures()), settings_results(main_window->shown_structure()) {
  setColumnCount(1);
  header()->hide();
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setMouseTracking(true);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &TreeList::selection_changed);
}

// Items and selection go with the widget: no selection handling then.
TreeList::~TreeList() { blockSignals(true); }

int TreeList::item_position(const std::string& name) const {
  const QString text = QString::fromStdString(name);
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->text(0) == text) return i;
  return -1;
}

// The window's shown structure is set before replace_settings_results, which takes no argument and
// so has to find the new record in place.
void TreeList::make_current(const SettingsResultsPtr& sr) {
  settings_results = sr;
  main_window->shown_structure() = sr;
  main_window->replace_settings_results();
  file_tab->update_frame_box(sr);
}

// Reads another frame of the current file into a new record, which then takes the old one's place
// in the list. The old record stays current until the reading has succeeded, so a cancelled or
// failed reading leaves it as it was.
void TreeList::show_frame_of_current(int frame) {
  const SettingsResultsPtr shown = settings_results;
  if (!shown || !shown->filepath || frame == shown->frame_index) return;
  const auto position = std::find(list_settings_results.begin(), list_settings_results.end(), shown);
  if (position == list_settings_results.end()) return;
  const std::string path = *shown->filepath;
  const std::string name = fs::path(path).filename().string();
  const pipeline::OpeningPolicy policy = opening_policy();
  auto sr = std::make_shared<CompSettingResult>();
  sr->results_dir = shown->results_dir;
  auto opened = pipeline::Opened::NotOpened;
  const bool finished =
      run_in_background(this, QString("Reading frame %1 of %2").arg(frame).arg(QString::fromStdString(name)),
                        [&](util::Progress& progress) {
                          auto reader = core::File::open(path);
                          opened = pipeline::open_structure(*sr, *reader, policy, progress, frame);
                        });
  if (!finished || opened == pipeline::Opened::NotOpened) {
    if (!finished)
      msg::log(fmt::format("Reading frame {} of \"{}\" was cancelled; frame {} is still shown.", frame, name,
                           shown->frame_index),
               msg::LEVEL_INFO);
    // The user has already moved the box or slider to the wanted frame; this sets both back to the
    // frame still shown.
    file_tab->update_frame_box(shown);
    return;
  }
  // Must come before vis_settings is copied: the camera is written to the old record, and the new
  // one gets it with the copy.
  store_camera();
  // Another frame of the same model: the same drawing, seen from the same place.
  sr->config_vis = shown->config_vis;
  sr->vis_settings = shown->vis_settings;
  // These indices were chosen in the old frame and need not fit the new one. The tetrahedron and
  // cavity choices are dropped every time; the chosen atoms stay if both frames have the same
  // number of atoms.
  auto& vis = sr->vis_settings;
  vis.vis_tetrahedra_idx.reset();
  vis.vis_cavity_domain_idx.reset();
  vis.vis_surface_cavity_idx.reset();
  vis.vis_center_cavity_idx.reset();
  if (!shown->atoms || !sr->atoms || shown->atoms->number != sr->atoms->number) vis.vis_atom_idx.reset();
  *position = sr;
  make_current(sr);
  show_frame(path, frame);
  main_window->edit_tab()->structure_opened(sr);
  const auto results = sr->results_path();
  msg::log(fmt::format("Frame {} of \"{}\" is shown{}.", frame, name,
                       opened == pipeline::Opened::Reloaded
                           ? fmt::format("; its results were read from \"{}\"", results->filename().string())
                           : fmt::format("; its results will be kept in \"{}\"", results->filename().string())),
           msg::LEVEL_INFO);
}

// Does nothing as long as there is no current record, scene, renderer or camera, so it can be
// called before the first structure is drawn.
void TreeList::store_camera() {
  if (!settings_results || !main_window->scene() || !main_window->scene()->render) return;
  vtkCamera* camera = main_window->scene()->render->GetActiveCamera();
  if (!camera) return;
  Visualization::store_camera(camera, settings_results->vis_settings);
}

std::optional<pipeline::ElementAnswer> TreeList::ask_elements(const pipeline::ElementQuestion& question) {
  // A cfg names its types X1, X2, ...; LAMMPS and VASP 4 number them from 1.
  const bool cfg = question.format == "cfg";
  // Counts of 40 and 80 give the rows "type 1" with 40 and "type 2" with 80, or X1 and X2 for a
  // cfg.
  std::vector<std::pair<QString, int>> entries;
  for (std::size_t t = 0; t < question.counts.size(); ++t)
    entries.emplace_back(QString(cfg ? "X%1" : "type %1").arg(t + 1), question.counts[t]);
  const QString prompt = cfg ? QString("Select elements in RMC cfg")
                             : QString("Select the element of each atom type of\n%1 (%2)")
                                   .arg(QString::fromStdString(question.file_name), QString::fromStdString(question.format));
  dialogs::ElementSettingsDialog dialog(entries, this, prompt);
  if (!question.ignored_element_file.empty())
    dialog.show_problem(QString::fromStdString("The element file was not used (" + question.ignored_element_file +
                                               "). Name the element of each type again."));
  const ProgressWindowPaused paused;  // the opening's progress window would cover the question
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return pipeline::ElementAnswer{dialog.symbols(), dialog.is_savefile()};
}

// Bundles the cutoff and the callbacks for one opening. The two callbacks that show a widget go
// through on_gui_thread, so the worker stands still until the user has answered.
pipeline::OpeningPolicy TreeList::opening_policy() {
  pipeline::StructureOptions structure(config::config().Computation.std_cutoff_radius);
  // The callbacks run on the opening's worker thread.
  structure.ask_elements = [this](const pipeline::ElementQuestion& question) {
    return on_gui_thread(this, [&] { return ask_elements(question); });
  };
  pipeline::OpeningPolicy policy(std::move(structure));
  // Copied by value, so the check does not reach into the tab from the worker thread.
  const std::string checker = file_tab->results_checker;
  policy.check_results_file = [checker](const fs::path& results) {
    return pipeline::check_results_file(checker, results.string());
  };
  policy.report_damage = [this](const std::string& damage, const std::string& next) {
    on_gui_thread(this, [&] {
      QMessageBox::warning(this, "Damaged results file", QString::fromStdString(damage + "\n\n" + next));
    });
  };
  return policy;
}

// Paths are compared in canonical form, so a relative path or a symbolic link to a listed file
// counts as the same file.
bool TreeList::is_loaded(const std::string& path) const {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  for (const auto& [name, loaded] : path_dict)
    if (fs::weakly_canonical(loaded, ec) == canonical) return true;
  return false;
}

// The name becomes the key of path_dict and path_id_dict, so two files must not share one. A
// second a.xyz from runs/b is listed as "a.xyz — b/"; if that is taken too, the whole parent path
// is used.
std::string TreeList::list_name(const std::string& path) const {
  const fs::path file(path);
  const std::string bname = file.filename().string();
  if (!path_dict.count(bname)) return bname;
  // Another folder's file of that name: the folder tells them apart.
  const std::string folder = file.parent_path().filename().string();
  if (const std::string name = fmt::format("{} — {}/", bname, folder); !folder.empty() && !path_dict.count(name))
    return name;
  return fmt::format("{} — {}/", bname, file.parent_path().string());
}

QTreeWidgetItem* TreeList::list_structure(const SettingsResultsPtr& sr, const std::string& bname,
                                          pipeline::Opened opened) {
  const std::string& path = *sr->filepath;
  path_dict[bname] = path;
  auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(bname)});
  item->setToolTip(0, QString::fromStdString(path));
  addTopLevelItem(item);

  auto& cfg = config::config();
  // Removing the path first keeps a file opened again from being listed twice; an empty list gets
  // a blank entry, which first_dialog_folder skips.
  std::erase(cfg.recent_files, path);
  if (cfg.recent_files.empty()) cfg.recent_files.push_back("");
  cfg.add_recent_file(path);

  files_changed();

  // The right side is evaluated before the new key is inserted, so the first file gets 0 and the
  // second 1: the index at which sr is appended next.
  path_id_dict[bname] = static_cast<int>(path_id_dict.size());
  list_settings_results.push_back(sr);
  const std::string results = sr->results_path()->string();
  std::string told;  // a results file that could not be written is logged by the opening
  if (opened == pipeline::Opened::Reloaded)
    told = "<br>The HDF5 file of earlier results has been loaded.";
  else if (opened == pipeline::Opened::Read)
    told = fmt::format("<br>A new HDF5 file \"{}\" was written to keep the computed results.", results);
  msg::log(fmt::format("Structure data ({:}) has been opened.{}", bname, told), msg::LEVEL_INFO);
  expandAll();
  return item;
}

// The record is made current first, because show_graph gets only a page number and no structure.
// The camera is stored last, so that the new record holds the view it was first shown with.
void TreeList::show_new_structure(QTreeWidgetItem* item, const SettingsResultsPtr& sr) {
  current_item = item;
  make_current(sr);
  show_frame(*sr->filepath, -1);
  main_window->show_graph(PAGE_3D);
  enable_structure_controls();
  main_window->edit_tab()->structure_opened(sr);
  store_camera();
}

// Hands out the reason once and clears it, so one refusal is not reported again for a later file.
std::optional<std::string> TreeList::take_refusal() { return std::exchange(refusal_, std::nullopt); }

// Leaves a reason for take_refusal only if the opening refused the file; a cancelled or already
// loaded file is told in the log instead.
void TreeList::add_file(const std::string& input_path) {
  std::string path = input_path;
  refusal_.reset();
  std::optional<std::string> refusal;  // set on the worker, read after it
  pipeline::OpeningPolicy policy = opening_policy();
  policy.report_refusal = [&refusal](const std::string& reason) { refusal = reason; };
  // Reading runs on a worker, the window painting; the record is complete
  // before anything is listed, so Cancel, a declined element dialog or an
  // unreadable results file leaves no entry behind.
  std::unique_ptr<core::io::InputFile> reader;
  auto sr = std::make_shared<CompSettingResult>();
  sr->results_dir = config::expand_home(config::config().Path.result_dir);
  auto opened = pipeline::Opened::NotOpened;
  std::string bname;
  const bool finished =
      run_in_background(this, "Opening " + QString::fromStdString(fs::path(path).filename().string()),
                        [&](util::Progress& progress) {
                          // A results file stands for the structure file kept inside it.
                          if (fs::path(path).extension() == ".hdf5") {
                            progress.step("Reading the kept structure file");
                            const auto structure = pipeline::structure_file_from_results(path, policy);
                            if (!structure) return;
                            // From here on path names the structure file, so the check for a
                            // loaded file and the list use it and not the .hdf5.
                            path = *structure;
                          }
                          progress.check_stop();
                          bname = fs::path(path).filename().string();
                          reader = core::File::open(path);
                          // The reader's own path is taken over, so the duplicate check, the list
                          // and current_path agree on one spelling.
                          path = reader->path;
                          // On this way out opened stays NotOpened and no refusal is set, so the
                          // log message is all the user gets.
                          if (is_loaded(path)) {
                            msg::log(fmt::format("\"{}\" is not reloaded because it has already been loaded.",
                                                 fs::path(path).filename().string()),
                                     msg::LEVEL_WARNING);
                            return;
                          }
                          bname = list_name(path);
                          if (!core::File::exists(path)) {
                            logger().error("Error: The structure data does not exist!");
                            return;
                          }
                          opened = pipeline::open_structure(*sr, *reader, policy, progress);
                        });
  // The path is copied before the reader is moved away. The reader is kept for
  // cell_shape_accepted, which can then ask it about the cell without opening the file again.
  if (reader) {
    current_path = reader->path;
    current_file = std::move(reader);
  }
  if (!finished) {
    msg::log(fmt::format("Opening \"{}\" was cancelled; nothing was loaded.", fs::path(path).filename().string()),
             msg::LEVEL_INFO);
    return;
  }
  if (opened == pipeline::Opened::NotOpened) {
    refusal_ = std::move(refusal);
    return;
  }
  // current_file is set here, because opened can only have changed after the reader was made.
  // Remembering the answer lets later selections and removals decide without the file.
  cell_guessed_[path] = current_file->info().volume_guessed;
  QTreeWidgetItem* item = list_structure(sr, bname, opened);

  // What is current is what is drawn and what the analyses compute on: a
  // structure whose guessed cell is declined stays in the list only.
  if (!cell_shape_accepted(path)) {
    msg::log(fmt::format("\"{}\" is listed but not shown: its cell shape was not accepted. Select it to be asked "
                         "again.",
                         bname),
             msg::LEVEL_INFO);
    return;
  }
  show_new_structure(item, sr);
}

// Returns true without a question for a file whose shape was accepted before or was not guessed. A
// No is not stored, so the question comes back on the next selection; a Yes is kept by path and
// stays when the file is removed from the list.
bool TreeList::cell_shape_accepted(const std::string& path) {
  auto& accepted = file_tab->guessed_volumes_for;
  if (accepted.count(path)) return true;
  auto guessed = cell_guessed_.find(path);
  if (guessed == cell_guessed_.end()) {
    if (path != current_path || !current_file) {
      current_file = core::File::open(path);
      current_path = current_file->path;
    }
    guessed = cell_guessed_.emplace(path, current_file->info().volume_guessed).first;
  }
  if (!guessed->second) return true;
  QMessageBox box(QMessageBox::Question, "Missing cell shape description",
                  "This file does not contain information about the cell shape. Should VITREL use an "
                  "orthorhombic shape?<br>See <a href=\"https://en.wikipedia.org/wiki/Crystal_system\">the "
                  "crystal systems</a> for the different cell shapes.",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::RichText);
  box.setDefaultButton(QMessageBox::Yes);
  // Closing the box with Escape counts as No; Return takes Yes.
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return false;
  accepted.insert(path);
  return true;
}

// Returns false, with the last shown pair unchanged, if the cell shape is declined.
bool TreeList::show_frame(const std::string& path, int frame) {
  if (!cell_shape_accepted(path)) return false;
  file_tab->last_shown_filename_with_frame = std::make_pair(path, frame);
  main_window->update_status();
  return true;
}

void TreeList::enable_structure_controls() {
  main_window->enable_page_selector(true);
  main_window->enable_edit_dock();
}

std::string TreeList::path_of(const std::string& name) const {
  const auto found = path_dict.find(name);
  return found == path_dict.end() ? std::string() : found->second;
}

// Puts the highlight back on the structure in the window. Signals are blocked, since changing the
// selection would otherwise run selection_changed again from within itself. If no listed record is
// the current one, nothing stays selected.
void TreeList::select_current_item() {
  const QSignalBlocker blocker(this);
  clearSelection();
  for (const auto& [name, position] : path_id_dict)
    if (list_settings_results.at(position) == settings_results)
      if (QTreeWidgetItem* item = topLevelItem(item_position(name))) item->setSelected(true);
}

// Makes each selected entry current in turn, so with several selected the last one accepted is the
// one shown. The page number is read before the switch and shown again after it, so the user stays
// on the same page.
void TreeList::selection_changed() {
  // Has to run before the loop, while settings_results is still the structure the camera was
  // looking at.
  store_camera();
  const int page = main_window->current_page();
  const auto items = selectedItems();
  bool declined = false;
  for (QTreeWidgetItem* item : items) {
    QTreeWidgetItem* top = item;
    while (top->parent()) top = top->parent();  // a result entry stands for its file
    const std::string name = top->text(0).toStdString();
    const auto found = path_id_dict.find(name);
    if (found == path_id_dict.end()) continue;
    if (!cell_shape_accepted(path_of(name))) {
      declined = true;
      continue;
    }
    msg::log(fmt::format("\"{}\" is selected.", name), msg::LEVEL_INFO);
    current_item = top;
    make_current(list_settings_results.at(found->second));
    main_window->update_status();
    enable_structure_controls();
  }
  if (declined) select_current_item();
  file_tab->remove_button->setEnabled(!selectedItems().isEmpty());
  main_window->show_graph(page);
}

void TreeList::files_changed() {
  file_tab->open_button->setDefault(topLevelItemCount() == 0);
  selection_changed();
}

void TreeList::show_first_file() {
  // No question on a removal: the first structure that needs none is shown.
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const std::string name = topLevelItem(i)->text(0).toStdString();
    const auto found = path_id_dict.find(name);
    if (found == path_id_dict.end()) continue;
    const std::string path = path_of(name);
    const auto guessed = cell_guessed_.find(path);
    if (guessed != cell_guessed_.end() && guessed->second && !file_tab->guessed_volumes_for.count(path)) continue;
    const auto& sr = list_settings_results.at(found->second);
    msg::log(fmt::format("\"{}\" is selected.", sr->display_name()), msg::LEVEL_INFO);
    current_item = topLevelItem(i);
    make_current(sr);
    main_window->update_status();
    return;
  }
  // Nothing to show: the empty window.
  main_window->disable_structure_docks();
  current_item = nullptr;
  // An empty record and not a null pointer, so code that reads settings_results still has an
  // object; with no file in it the frame row is hidden.
  make_current(std::make_shared<CompSettingResult>());
  main_window->refresh_all();
  main_window->show_graph(PAGE_3D);
  main_window->enable_page_selector(false);
}

// A result name is added once per file: when the same name comes again, the child is found and the
// list stays as it is.
void TreeList::append_selected_item(const std::string& name) {
  if (!current_item) return;
  const QString text = QString::fromStdString(name);
  for (int i = 0; i < current_item->childCount(); ++i)
    if (current_item->child(i)->text(0) == text) return;
  current_item->addChild(new QTreeWidgetItem(QStringList{text}));
  current_item->setExpanded(true);
}

void TreeList::dragEnterEvent(QDragEnterEvent* event) {
  if (!dropped_files(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TreeList::dragMoveEvent(QDragMoveEvent* event) {
  if (!dropped_files(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TreeList::dropEvent(QDropEvent* event) {
  const QStringList paths = dropped_files(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Unlike the open dialog, a drop does not call enable_save.
  file_tab->open_files(paths, false);
}

// The buttons are made before the list, whose handlers use them through file_tab. Signals are
// connected last, so setting up the widgets starts no reading.
FileTab::FileTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window),
      most_recent_path(first_dialog_folder()),
      results_checker(QDir(QCoreApplication::applicationDirPath()).filePath("vitrel-cli").toStdString()) {
  open_button = new QPushButton("Open structure data", this);
  remove_button = new QPushButton("Remove from the list", this);
  remove_button->setEnabled(false);
  open_button->setDefault(true);
  label = new QLabel("Select a file name to show and analyse.", this);
  file_list = new TreeList(this, main_window);

  frame_row = new QWidget(this);
  frame_box = new QSpinBox(frame_row);
  frame_box->setToolTip("The frame of the trajectory shown and analysed, from 0 (as vitrel-cli --frame)");
  frame_box->setKeyboardTracking(false);  // typing "12" does not read frame 1 first
  frame_slider = new QSlider(Qt::Horizontal, frame_row);
  frame_slider->setToolTip(frame_box->toolTip());
  frame_slider->setTracking(false);  // a frame is read when the handle is let go, not on every step
  frame_count = new QLabel(frame_row);
  over_all_frames = new QCheckBox("PDF, coordination and angles over all frames", frame_row);
  over_all_frames->setToolTip("Average these analyses over every frame of the file (each frame computed once and "
                              "kept in the calculation cache); the mean is shown and stored with frame 0's results");
  auto* frames = new QVBoxLayout(frame_row);
  frames->setContentsMargins(0, 0, 0, 0);
  auto* frame_line = new QHBoxLayout;
  frame_line->addWidget(new QLabel("Frame", frame_row));
  frame_line->addWidget(frame_box);
  frame_line->addWidget(frame_slider, 1);
  frame_line->addWidget(frame_count);
  frames->addLayout(frame_line);
  frames->addWidget(over_all_frames);
  // The row stays hidden until update_frame_box gets a structure of more than one frame.
  frame_row->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(open_button);
  buttons->addWidget(remove_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(label);
  layout->addWidget(file_list);
  layout->addWidget(frame_row);

  connect(open_button, &QPushButton::clicked, this, &FileTab::open_file_dialog);
  connect(frame_box, &QSpinBox::valueChanged, this, [this](int frame) { file_list->show_frame_of_current(frame); });
  // Box and slider call the same method. After a frame is read, update_frame_box moves the other
  // control without signals, so one change leads to one reading.
  connect(frame_slider, &QSlider::valueChanged, this, [this](int frame) { file_list->show_frame_of_current(frame); });
  connect(remove_button, &QPushButton::clicked, this, &FileTab::remove_selected_files);
}

void FileTab::open_file_dialog() {
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, "Open dataset", QString::fromStdString(most_recent_path),
                                    QString::fromStdString(core::File::dialog_filter()));
  open_files(paths, true);
}

// Opens the files one after another; a refusal or exception is reported for its own file and the
// loop goes on with the next.
void FileTab::open_files(const QStringList& paths, bool enable_save) {
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    // Set before loading, so the next dialog starts in this folder even if the file is refused.
    most_recent_path = QFileInfo(path).absolutePath().toStdString();
    std::optional<std::string> refusal;
    try {
      file_list->add_file(path.toStdString());
      refusal = file_list->take_refusal();
      if (enable_save && !refusal) main_window->enable_save();
    } catch (const std::exception& e) {
      msg::log(fmt::format("\"{}\" is not loaded: {}", path.toStdString(), e.what()), msg::LEVEL_ERROR);
      refusal = e.what();
    }
    if (refusal)
      QMessageBox::warning(this, "Cannot open file",
                           QString("VITREL cannot open \"%1\":\n%2").arg(path, QString::fromStdString(*refusal)));
  }
}

// Takes a file out of the tree, both dictionaries and the record list, then lets show_first_file
// choose what is shown. A selected result entry stands for the file above it.
void FileTab::remove_selected_files() {
  const auto items = file_list->selectedItems();
  if (items.isEmpty()) return;
  QTreeWidgetItem* top = items.front();
  while (top->parent()) top = top->parent();
  const std::string name = top->text(0).toStdString();
  const auto found = file_list->path_id_dict.find(name);
  if (found == file_list->path_id_dict.end()) return;
  const int k = found->second;
  {
    // Taking the item out can change the selection, and selection_changed would then look up names
    // in half-updated tables.
    const QSignalBlocker blocker(file_list);
    if (file_list->current_item == top) file_list->current_item = nullptr;
    // takeTopLevelItem only detaches the item; delete frees it together with its result entries.
    delete file_list->takeTopLevelItem(k);
    file_list->path_id_dict.erase(found);
    file_list->path_dict.erase(name);
    auto& list = file_list->list_settings_results;
    list.erase(list.begin() + k);
    // Closes the gap: with a at 0, b at 1 and c at 2, removing b moves c to 1, where its record
    // and row now are.
    for (auto& [other, position] : file_list->path_id_dict)
      if (position > k) --position;
  }
  // Done by hand, as the blocked signals kept selection_changed from doing it.
  remove_button->setEnabled(!file_list->selectedItems().isEmpty());
  open_button->setDefault(file_list->topLevelItemCount() == 0);
  file_list->show_first_file();
}

void FileTab::append_item_in_selected(const std::string& name) { file_list->append_selected_item(name); }

// Needs more than one frame as well as the tick, because the check box keeps its state while its
// row is hidden for a single-frame file.
bool FileTab::average_over_frames() const {
  const auto& sr = file_list->settings_results;
  return over_all_frames->isChecked() && sr && sr->filepath && sr->frame.value_or(0) > 1;
}

// Without a file, or with one frame, the row is hidden and the controls keep their old values.
void FileTab::update_frame_box(const SettingsResultsPtr& sr) {
  const int frames = sr && sr->filepath ? sr->frame.value_or(0) : 0;
  frame_row->setVisible(frames > 1);
  if (frames <= 1) return;
  // setRange and setValue would otherwise emit valueChanged and start show_frame_of_current,
  // possibly with a passing value.
  const QSignalBlocker box_blocker(frame_box);
  const QSignalBlocker slider_blocker(frame_slider);
  // Ten frames give 0 to 9 and the label "of 10 (0–9)". The range is set before the value, which
  // Qt would otherwise clamp to the old range.
  frame_box->setRange(0, frames - 1);
  frame_slider->setRange(0, frames - 1);
  frame_box->setValue(sr->frame_index);
  frame_slider->setValue(sr->frame_index);
  frame_count->setText(QString("of %1 (0–%2)").arg(frames).arg(frames - 1));
}

// main_window is handed on to the tab and its list, which calls it while being built, so it must
// not be null.
FileTabDock::FileTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("File", parent, main_window), file_tab(new FileTab(this, main_window)) {
  setWidget(file_tab);
}

}  // namespace vitrel::gui::tabs::file
