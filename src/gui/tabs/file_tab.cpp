#include "gui/tabs/file_tab.hpp"

#include <QApplication>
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
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "computation/rings.hpp"
#include "config/configuration.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/results_file.hpp"
#include "gui/availability.hpp"
#include "gui/central_widget.hpp"
#include "gui/control.hpp"
#include "gui/dialogs/element_settings_dialog.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/main_widget.hpp"
#include "gui/results_file_check.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/visualization.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::file {

namespace fs = std::filesystem;
namespace msg = util::messages;

namespace {

std::string stem_of(const std::string& path) {
  fs::path p(path);
  return (p.parent_path() / p.stem()).string();
}

void print_lines(const std::string& first, const std::string& second) {
  fmt::print("{}\n{}\n", first, second);
  std::fflush(stdout);
}

std::string strip(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(begin, end - begin + 1);
}

// Existing regular files among the file URLs of a drag.
QStringList dropped_files(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.scheme() != "file") continue;
    const QFileInfo info(url.toLocalFile());
    if (info.exists() && info.isFile()) paths << info.filePath();
  }
  return paths;
}

// Restores the cursor however the wait ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

std::shared_ptr<computation::RINGs> ring_driver(core::Atoms& atoms, computation::RingType type,
                                                const std::optional<std::vector<core::RingIndices>>& rings) {
  if (!rings) return nullptr;
  auto driver = std::make_shared<computation::RINGs>(atoms);
  driver->ring_type = type;
  driver->rings.reserve(rings->size());
  for (const auto& indexes : *rings) driver->rings.emplace_back(atoms, indexes);
  return driver;
}

}  // namespace

TreeList::TreeList(FileTab* file_tab, MainWidget* main_window)
    : QTreeWidget(file_tab), file_tab(file_tab), main_window(main_window),
      list_settings_results(main_window->list_settings_results), settings_results(main_window->settings_results) {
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

void TreeList::make_current(const SettingsResultsPtr& sr) {
  settings_results = sr;
  main_window->settings_results = sr;
  main_window->replace_settings_results();
}

void TreeList::store_camera() {
  if (!settings_results || !main_window->vis || !main_window->vis->render) return;
  vtkCamera* camera = main_window->vis->render->GetActiveCamera();
  if (!camera) return;
  Visualization::store_camera(camera, settings_results->vis_settings);
}

SettingsResultsPtr TreeList::reload(const std::string& results_path) {
  try {
    auto sr = std::make_shared<CompSettingResult>();
    core::ResultsFile results(results_path, core::ResultsFile::Mode::Read);
    if (!results.atoms) throw core::FileError("Cannot read results.", "no structure stored");
    sr->version = results.version;
    sr->atoms = results.atoms;
    auto& atoms = *sr->atoms;
    sr->ring.guttman_ring = ring_driver(atoms, computation::RingType::GUTTMAN, results.rings_guttman);
    sr->ring.king_ring = ring_driver(atoms, computation::RingType::KING, results.rings_king);
    sr->ring.primitive_ring = ring_driver(atoms, computation::RingType::PRIMITIVE, results.rings_primitive);
    if (results.domains) {
      sr->cavity.domains = std::move(results.domains);
      sr->cavity.surface_cavities = std::move(results.surface_cavities);
      sr->cavity.center_cavities = std::move(results.center_cavities);
      if (results.cavity_setting) {
        sr->cavity.resolution = results.cavity_setting->resolution;
        sr->cavity.cutoff_radii = results.cavity_setting->cutoff_radii;
      } else {
        sr->cavity.resolution = results.resolution;
      }
    }
    sr->pdf = core::load_pdf(results_path, &atoms);
    sr->coord_num = core::load_coordination_number(results_path, &atoms);
    sr->bond_angle = core::load_bond_angle(results_path, &atoms);
    sr->tetrahedra = core::load_tetrahedra(results_path, &atoms);
    return sr;
  } catch (const std::exception& e) {
    print_lines(fmt::format("Could not load {}", results_path), fmt::format("Error: {}", e.what()));
    msg::log(fmt::format("Could not load the results file \"{}\":<br>{}<br>Move or repair it to open the "
                         "structure again.",
                         results_path, e.what()),
             msg::LEVEL_ERROR);
    return nullptr;
  }
}

SettingsResultsPtr TreeList::read_new_structure(const std::string& path, const std::string& bname, int frames) {
  auto sr = std::make_shared<CompSettingResult>();
  sr->filepath = path;
  sr->frame = frames;
  core::io::Symbols symbols;
  try {
    core::FileInfo& info = current_file->info();
    if (current_file->format() == "cfg") {
      const int types = info.nmol_types.value_or(0);
      const std::string elm = stem_of(path) + ".elm";
      if (fs::is_regular_file(elm)) {
        std::vector<std::string> names(types);
        std::ifstream in(elm);
        std::string line;
        for (int t = 0; t < types && std::getline(in, line); ++t) names[t] = strip(line);
        symbols = names;
        msg::log("elm file was generated to save element data.", msg::LEVEL_INFO);
      } else {
        std::vector<std::pair<QString, int>> entries;
        for (int t = 0; t < types; ++t)
          entries.emplace_back(QString("X%1").arg(t + 1), t < static_cast<int>(info.ni.size()) ? info.ni[t] : 0);
        dialogs::ElementSettingsDialog dialog(entries, this);
        if (dialog.exec() != QDialog::Accepted) {
          msg::log(fmt::format("\"{}\" is not loaded: no elements were given for its atom types.", bname),
                   msg::LEVEL_WARNING);
          return nullptr;
        }
        symbols = dialog.symbols();
        if (dialog.is_savefile()) {
          std::ofstream out(elm);
          for (const auto& symbol : *symbols) out << symbol << '\n';
        }
      }
    }
    current_file->default_radius = config::config().Computation.std_cutoff_radius;
    sr->atoms = std::make_shared<core::Atoms>(current_file->getatoms(0, symbols));
    sr->atoms->bonds();  // detected now, so the results file and the first drawing have them
  } catch (const std::exception& e) {
    msg::log(fmt::format("\"{}\" is not loaded: {}", bname, e.what()), msg::LEVEL_ERROR);
    return nullptr;
  }
  const std::string results_path = stem_of(path) + ".hdf5";
  try {
    core::create_results_file(results_path, *sr->atoms);
    remember_sound_results_file(results_path);
  } catch (const std::exception& e) {
    print_lines(fmt::format("Could not write {}", results_path), fmt::format("Error: {}", e.what()));
  }
  return sr;
}

TreeList::ResultsFileUse TreeList::vet_results_file(const std::string& results_path,
                                                    const std::string& structure_path) {
  if (known_sound_results_file(results_path)) return ResultsFileUse::Read;
  const std::string& checker = file_tab->results_checker;
  ResultsCheck check;
  {
    WaitCursor wait;
    // Keep painting (and showing log lines) while the child reads; no user input meanwhile.
    check = check_results_file(checker, results_path,
                               [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  }
  if (check.sound()) return ResultsFileUse::Read;
  if (check.checker_missing()) {
    msg::log(fmt::format("The results file checker \"{}\" could not be started ({}); \"{}\" is read without a "
                         "check.",
                         checker, check.outcome.error, results_path),
             msg::LEVEL_WARNING);
    return ResultsFileUse::Read;
  }

  const std::string damage =
      fmt::format("The results file \"{}\" is damaged: reading it {}.", results_path, check.what_happened());
  const std::string kept = damaged_file_name(results_path);
  std::error_code ec;
  fs::rename(results_path, kept, ec);
  std::string next;
  ResultsFileUse use = ResultsFileUse::KeptAside;
  if (ec) {
    next = fmt::format("It could not be kept under a new name ({}), so nothing is opened. Move it away and open "
                       "the structure again.",
                       ec.message());
    use = ResultsFileUse::Refused;
  } else if (structure_path.empty()) {
    next = fmt::format("It is kept unchanged as \"{}\". Open the structure file to analyse the structure with a "
                       "new results file.",
                       kept);
  } else {
    next = fmt::format("It is kept unchanged as \"{}\". The structure is read from \"{}\" and a new results file "
                       "is written.",
                       kept, structure_path);
  }
  msg::log(damage + "<br>" + next, msg::LEVEL_ERROR);
  QMessageBox::warning(this, "Damaged results file", QString::fromStdString(damage + "\n\n" + next));
  return use;
}

void TreeList::add_file(const std::string& input_path) {
  std::string path = input_path;
  // A results file stands for the structure file kept inside it.
  if (fs::path(path).extension() == ".hdf5") {
    if (vet_results_file(path, {}) != ResultsFileUse::Read) return;
    core::ResultsFile results(path, core::ResultsFile::Mode::Read);
    if (!results.atoms || !results.atoms->original_file_data ||
        !results.atoms->original_file_data->structure_text)
      throw core::FileError("Cannot read results.", "the file keeps no structure file");
    const auto& original = *results.atoms->original_file_data;
    const std::string kept = (fs::path(path).parent_path() / original.file_name).string();
    {
      std::ofstream out(kept, std::ios::binary | std::ios::trunc);
      out << *original.structure_text;
      if (!out) throw core::FileSystemError("Cannot write " + kept);
    }
    msg::log(fmt::format("Using the hdf file, generated \"{}\".", kept), msg::LEVEL_INFO);
    path = kept;
  }

  const std::string bname = fs::path(path).filename().string();
  auto reader = core::File::open(path);
  const int frames = reader->info().num_frames.value_or(0);
  if (frames > 1) {
    fmt::print("This version of VITREL does not support multiple frame data!!\n");
    std::fflush(stdout);
    msg::log(fmt::format("VITREL (ver. {:}) does not support multiple frame data!", version_text()),
             msg::LEVEL_ERROR);
    return;
  }
  current_path = reader->path;
  path = reader->path;
  current_file = std::move(reader);

  if (path_dict.count(bname)) {
    msg::log(fmt::format("\"{}\" is not reloaded because it has been alreagy loaded.", bname), msg::LEVEL_WARNING);
    return;
  }
  if (!core::File::exists(path)) {
    fmt::print("Error: The structure data does NOT exsist!\n");
    std::fflush(stdout);
    return;
  }

  // The record is complete before anything is listed, so a cancelled element
  // dialog or an unreadable results file leaves no entry behind.
  const std::string results_path = stem_of(path) + ".hdf5";
  bool reloading = fs::exists(results_path);
  if (reloading) {
    switch (vet_results_file(results_path, path)) {
      case ResultsFileUse::Read: break;
      case ResultsFileUse::KeptAside: reloading = false; break;
      case ResultsFileUse::Refused: return;
    }
  }
  SettingsResultsPtr sr = reloading ? reload(results_path) : read_new_structure(path, bname, frames);
  if (!sr) return;
  sr->filepath = path;
  sr->frame = frames;
  cell_guessed_[path] = current_file->info().volume_guessed;

  path_dict[bname] = path;
  auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(bname)});
  addTopLevelItem(item);

  auto& cfg = config::config();
  std::erase(cfg.recent_files, path);
  if (cfg.recent_files.empty()) cfg.recent_files.push_back("");
  cfg.add_recent_file(path);

  files_changed();

  path_id_dict[bname] = static_cast<int>(path_id_dict.size());
  list_settings_results.push_back(sr);
  msg::log(fmt::format("Structure data ({:}) has opened.<br>{}", bname,
                       reloading ? "The HDF5 file (previous compution results) has loaded."
                                 : "A new HDF5 file has generated to save computed results."),
           msg::LEVEL_INFO);
  expandAll();

  // What is current is what is drawn and what the analyses compute on: a
  // structure whose guessed cell is declined stays in the list only.
  if (!cell_shape_accepted(path)) {
    msg::log(fmt::format("\"{}\" is listed but not shown: its cell shape was not accepted. Select it to be asked "
                         "again.",
                         bname),
             msg::LEVEL_INFO);
    return;
  }
  current_item = item;
  make_current(sr);
  show_frame(path, -1);

  main_window->show_graph(PAGE_3D);
  enable_structure_controls();

  auto* edit_tab = main_window->edit_dock->edit_tab;
  edit_tab->set_table_from_atoms();
  if (main_window->settings_results->tetrahedra) edit_tab->polyhedron_widget->update_results(main_window->settings_results);
  const QString max_distance = edit_tab->first_row_max_distance();
  bool ok = false;
  const double value = max_distance.toDouble(&ok);
  if (ok) edit_tab->max_distance_edit->setText(QString::fromStdString(fmt::format("{:>5.3f}", value)));
  edit_tab->polyhedron_widget->elem_changed();

  store_camera();
}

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
                  "This file does not contain information about the cell shape. Should Porelab use an "
                  "orthorhombic shape?<br>See <a href=\"https://en.wikipedia.org/wiki/Crystal_system\">the "
                  "crystal systems</a> for the different cell shapes.",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::RichText);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return false;
  accepted.insert(path);
  return true;
}

bool TreeList::show_frame(const std::string& path, int frame) {
  if (!cell_shape_accepted(path)) return false;
  file_tab->last_shown_filename_with_frame = std::make_pair(path, frame);
  main_window->update_status();
  return true;
}

void TreeList::enable_structure_controls() {
  main_window->center->combo->setEnabled(true);
  set_enabled(main_window->edit_dock, Feature::EditDock, true);
}

std::string TreeList::path_of(const std::string& name) const {
  const auto found = path_dict.find(name);
  return found == path_dict.end() ? std::string() : found->second;
}

void TreeList::select_current_item() {
  const QSignalBlocker blocker(this);
  clearSelection();
  for (const auto& [name, position] : path_id_dict)
    if (list_settings_results.at(position) == settings_results)
      if (QTreeWidgetItem* item = topLevelItem(item_position(name))) item->setSelected(true);
}

void TreeList::selection_changed() {
  store_camera();
  const int page = main_window->center->gl_stack->currentIndex();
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
  main_window->center->gl_stack->activate(page);
  main_window->center->combo->setCurrentIndex(page);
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
  for (int i = 1; i <= 6; ++i) main_window->docks[i]->setEnabled(false);
  current_item = nullptr;
  make_current(std::make_shared<CompSettingResult>());
  main_window->refresh_all();
  main_window->show_graph(PAGE_3D);
  main_window->center->combo->setEnabled(false);
}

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
  file_tab->open_files(paths, false);
}

FileTab::FileTab(QWidget* parent, MainWidget* main_window)
    : QWidget(parent), main_window(main_window), control(main_window->control),
      progress_dialog(new dialogs::ProgressDialog(this)), most_recent_path(QDir::homePath().toStdString()),
      results_checker(QDir(QCoreApplication::applicationDirPath()).filePath("vitrel-cli").toStdString()) {
  open_button = new QPushButton("Open structure data", this);
  remove_button = new QPushButton("Remove from the list", this);
  remove_button->setEnabled(false);
  open_button->setDefault(true);
  label = new QLabel("Slect a file name to show and analyze.", this);
  file_list = new TreeList(this, main_window);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(open_button);
  buttons->addWidget(remove_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(label);
  layout->addWidget(file_list);

  connect(open_button, &QPushButton::clicked, this, &FileTab::open_file_dialog);
  connect(remove_button, &QPushButton::clicked, this, &FileTab::remove_selected_files);
}

void FileTab::open_file_dialog() {
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, "Open dataset", QString::fromStdString(most_recent_path),
      "XYZ Files (*.xyz);;extended XYZ Files (*.exyz);;RMC Files (*.cfg);;CIF Files (*.cif);;HDF5 Files "
      "(*.hdf5);;All Files (*.*);;All Files (*)");
  open_files(paths, true);
}

void FileTab::open_files(const QStringList& paths, bool enable_save) {
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    try {
      file_list->add_file(path.toStdString());
      if (enable_save) set_enabled(main_window->save_action, Feature::Save, true);
    } catch (const std::exception& e) {
      QMessageBox::information(this, "Information", QString::fromStdString(e.what()), QMessageBox::Ok);
    }
  }
}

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
    const QSignalBlocker blocker(file_list);
    if (file_list->current_item == top) file_list->current_item = nullptr;
    delete file_list->takeTopLevelItem(k);
    file_list->path_id_dict.erase(found);
    file_list->path_dict.erase(name);
    auto& list = file_list->list_settings_results;
    list.erase(list.begin() + k);
    for (auto& [other, position] : file_list->path_id_dict)
      if (position > k) --position;
  }
  remove_button->setEnabled(!file_list->selectedItems().isEmpty());
  open_button->setDefault(file_list->topLevelItemCount() == 0);
  file_list->show_first_file();
}

void FileTab::append_item_in_selected(const std::string& name) { file_list->append_selected_item(name); }

FileTabDock::FileTabDock(QWidget* parent, MainWidget* main_window)
    : TabDock("File", parent, main_window), file_tab(new FileTab(this, main_window)) {
  setWidget(file_tab);
}

}  // namespace vitrel::gui::tabs::file
