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
#include "util/version.hpp"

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
    if (info.exists() && info.isFile()) paths << info.filePath();
  }
  return paths;
}

// Runs `f` on the thread of `context` (the GUI thread) and returns its result:
// the opening runs on a worker, its questions and warnings are widgets.
template <class F>
auto on_gui_thread(QObject* context, F f) {
  using Result = decltype(f());
  if (QThread::currentThread() == context->thread()) return f();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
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

void TreeList::make_current(const SettingsResultsPtr& sr) {
  settings_results = sr;
  main_window->shown_structure() = sr;
  main_window->replace_settings_results();
}

void TreeList::store_camera() {
  if (!settings_results || !main_window->scene() || !main_window->scene()->render) return;
  vtkCamera* camera = main_window->scene()->render->GetActiveCamera();
  if (!camera) return;
  Visualization::store_camera(camera, settings_results->vis_settings);
}

std::optional<pipeline::ElementAnswer> TreeList::ask_elements(const pipeline::ElementQuestion& question) {
  std::vector<std::pair<QString, int>> entries;
  for (std::size_t t = 0; t < question.counts.size(); ++t)
    entries.emplace_back(QString("X%1").arg(t + 1), question.counts[t]);
  dialogs::ElementSettingsDialog dialog(entries, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return pipeline::ElementAnswer{dialog.symbols(), dialog.is_savefile()};
}

pipeline::OpeningPolicy TreeList::opening_policy() {
  pipeline::StructureOptions structure(config::config().Computation.std_cutoff_radius);
  // The callbacks run on the opening's worker thread.
  structure.ask_elements = [this](const pipeline::ElementQuestion& question) {
    return on_gui_thread(this, [&] { return ask_elements(question); });
  };
  pipeline::OpeningPolicy policy(std::move(structure));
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

std::unique_ptr<core::io::InputFile> TreeList::open_single_frame(const std::string& path) {
  auto reader = core::File::open(path);
  if (reader->info().num_frames.value_or(0) > 1) {
    logger().error("This version of VITREL does not support multiple frame data!");
    msg::log(fmt::format("VITREL (ver. {:}) does not support multiple frame data!", vitrel::version),
             msg::LEVEL_ERROR);
    return nullptr;
  }
  return reader;
}

QTreeWidgetItem* TreeList::list_structure(const SettingsResultsPtr& sr, const std::string& bname, bool reloaded) {
  const std::string& path = *sr->filepath;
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
  msg::log(fmt::format("Structure data ({:}) has been opened.<br>{}", bname,
                       reloaded ? "The HDF5 file of earlier results has been loaded."
                                : "A new HDF5 file has been created to save the computed results."),
           msg::LEVEL_INFO);
  expandAll();
  return item;
}

void TreeList::show_new_structure(QTreeWidgetItem* item, const SettingsResultsPtr& sr) {
  current_item = item;
  make_current(sr);
  show_frame(*sr->filepath, -1);
  main_window->show_graph(PAGE_3D);
  enable_structure_controls();
  main_window->edit_tab()->structure_opened(sr);
  store_camera();
}

std::optional<std::string> TreeList::take_refusal() { return std::exchange(refusal_, std::nullopt); }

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
                            path = *structure;
                          }
                          progress.check_stop();
                          bname = fs::path(path).filename().string();
                          reader = open_single_frame(path);
                          if (!reader) {
                            refusal = "it holds several frames; VITREL shows files of one frame.";
                            return;
                          }
                          path = reader->path;
                          if (path_dict.count(bname)) {
                            msg::log(fmt::format("\"{}\" is not reloaded because it has already been loaded.", bname),
                                     msg::LEVEL_WARNING);
                            return;
                          }
                          if (!core::File::exists(path)) {
                            logger().error("Error: The structure data does not exist!");
                            return;
                          }
                          opened = pipeline::open_structure(*sr, *reader, policy, progress);
                        });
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
  cell_guessed_[path] = current_file->info().volume_guessed;
  QTreeWidgetItem* item = list_structure(sr, bname, opened == pipeline::Opened::Reloaded);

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
  main_window->enable_page_selector(true);
  main_window->enable_edit_dock();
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
  make_current(std::make_shared<CompSettingResult>());
  main_window->refresh_all();
  main_window->show_graph(PAGE_3D);
  main_window->enable_page_selector(false);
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

FileTab::FileTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window),
      most_recent_path(QDir::homePath().toStdString()),
      results_checker(QDir(QCoreApplication::applicationDirPath()).filePath("vitrel-cli").toStdString()) {
  open_button = new QPushButton("Open structure data", this);
  remove_button = new QPushButton("Remove from the list", this);
  remove_button->setEnabled(false);
  open_button->setDefault(true);
  label = new QLabel("Select a file name to show and analyse.", this);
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
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, "Open dataset", QString::fromStdString(most_recent_path),
                                    QString::fromStdString(core::File::dialog_filter()));
  open_files(paths, true);
}

void FileTab::open_files(const QStringList& paths, bool enable_save) {
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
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

FileTabDock::FileTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("File", parent, main_window), file_tab(new FileTab(this, main_window)) {
  setWidget(file_tab);
}

}  // namespace vitrel::gui::tabs::file
