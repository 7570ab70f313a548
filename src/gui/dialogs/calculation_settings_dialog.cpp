/*
 * Asks for the resolution, cavity methods, cutoff radii and export options of a calculation over
 * several files and frames. `calculation_settings` runs the dialog modally; Ok goes through
 * `on_ok`, which takes over a typed resolution, builds the settings from the controls, records the
 * radii in the cutoff history and then accepts. `resolution` is the value that counts, while
 * slider and text box are views of it that may differ for a moment. The table shows which datasets
 * already have results at that resolution, so it is rebuilt when the resolution is committed.
 */
#include "gui/dialogs/calculation_settings_dialog.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "config/cutoff_stores.hpp"
#include "core/errors.hpp"
#include "gui/dialogs/cutoff_widgets.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "util/date_time.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::dialogs {

namespace msg = util::messages;
using tabs::cavity::parse_resolution;
using tabs::cavity::resolution_of_step;
using tabs::cavity::step_of_resolution;

namespace {

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Replaces a leading "~" by HOME: with HOME=/home/u, "~/results" becomes "/home/u/results". An
// empty path stays empty, and an unset HOME counts as an empty string.
std::string expand_home(std::string dir) {
  if (!dir.empty() && dir[0] == '~') {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "") + dir.substr(1);
  }
  return dir;
}

// Push buttons in a QDialog are auto-default, so Enter in the resolution box would also click one
// of them. Turning this off leaves Enter to `returnPressed`.
QPushButton* plain_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

CalculationSettingsDialog::CalculationSettingsDialog(QWidget* parent, Datasets datasets,
                                                     pipeline::DatasetElements elements, CalculatedTime calculated_)
    : QDialog(parent), file_frame_dict(std::move(datasets)),
      resolution(config::config().Computation.std_resolution), calculated(std::move(calculated_)),
      covalent_radii(elements.covalent_radii), frame_counts(elements.frame_counts),
      frame_elements(std::move(elements.frame_elements)) {
  setWindowTitle("Calculation Settings");
  // The cutoff history prefers the requested frames of every file that opened.
  std::map<std::string, std::set<int>> preferred;
  // Frame sets are keyed by bare file name, as the history entries written in `on_ok` are. Files
  // of the same name in different directories therefore share one set.
  for (const auto& [path, count] : frame_counts)
    for (const int f : frames_of(path)) preferred[base_name(path)].insert(f);

  resolution_slider = new QSlider(Qt::Horizontal, this);
  // The slider counts steps, not resolutions: step 0 is the lowest, and `resolution_of_step` and
  // `step_of_resolution` convert between the two.
  resolution_slider->setRange(0, (tabs::cavity::RES_MAX - tabs::cavity::RES_MIN) / tabs::cavity::RES_INTERVAL);
  resolution_edit = new QLineEdit(this);
  resolution_edit->setMaximumWidth(60);
  resolution_edit->setToolTip(tabs::cavity::resolution_tooltip());
  resolution_slider->setToolTip(tabs::cavity::resolution_tooltip());
  dataset_table = new QTableWidget(0, 4, this);
  dataset_table->setHorizontalHeaderLabels({"dataset", "surface based", "center based", "frames"});
  dataset_table->setSelectionMode(QAbstractItemView::NoSelection);
  dataset_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  surface_check = new QCheckBox("calculate surface based cavities", this);
  surface_check->setChecked(true);
  center_check = new QCheckBox("calculate center based cavities", this);
  gyration_check = new QCheckBox("calculate gyration tensor parameters", this);
  gyration_check->setToolTip("squared_gyration_radius, asphericity, acylindricity, anisotropy");
  spheres_check = new QCheckBox("exact atom spheres (true centres and radii)", this);
  spheres_check->setChecked(true);
  spheres_check->setToolTip(
      "Checked: every grid point is judged by its distance to the true atom centres with the true radii, so volumes "
      "converge as the resolution grows. Unchecked: atom centres are moved to grid points and radii rounded to whole "
      "grid steps, as results of earlier versions were computed.");
  overwrite_check = new QCheckBox("overwrite existing results", this);
  export_hdf5_check = new QCheckBox("export results as HDF5 files", this);
  export_text_check = new QCheckBox("export results as text files", this);
  input_dir_radio = new QRadioButton("export to the directory of the input files", this);
  input_dir_radio->setChecked(true);
  result_dir_radio = new QRadioButton(
      QString("export to %1").arg(QString::fromStdString(config::config().Path.result_dir)), this);
  radii_widget = new RadiiWidget(this, covalent_radii, preferred);
  ok_button = plain_button("Ok", this);
  cancel_button = plain_button("Cancel", this);

  auto* left = new QVBoxLayout;
  auto* res_row = new QHBoxLayout;
  res_row->addWidget(new QLabel("resolution:", this));
  res_row->addWidget(resolution_slider);
  res_row->addWidget(resolution_edit);
  left->addLayout(res_row);
  left->addWidget(dataset_table);
  for (QWidget* w : std::initializer_list<QWidget*>{surface_check, center_check, gyration_check, spheres_check, overwrite_check,
                                                     export_hdf5_check, export_text_check, input_dir_radio,
                                                     result_dir_radio})
    left->addWidget(w);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(radii_widget);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_button);
  buttons->addWidget(cancel_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);

  // Dragging rewrites the box only. `resolution` and the table wait for the release, so
  // `calculated` is not asked about the datasets' frames at every step. Text set this way also
  // clears the box's modified flag, which `on_ok` relies on.
  connect(resolution_slider, &QSlider::valueChanged, this,
          [this](int s) { resolution_edit->setText(QString::number(resolution_of_step(s))); });
  connect(resolution_slider, &QSlider::sliderReleased, this, [this] {
    resolution = resolution_of_step(resolution_slider->value());
    update_table();
  });
  connect(resolution_edit, &QLineEdit::returnPressed, this, [this] { on_resolution_entered(); });
  connect(ok_button, &QPushButton::clicked, this, [this] { on_ok(); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

  {
    // Signals are blocked so that the slider does not write its step's value into the box; the box
    // is filled from `resolution` itself below, which may lie between two steps.
    const QSignalBlocker block(resolution_slider);
    resolution_slider->setValue(step_of_resolution(resolution));
  }
  resolution_edit->setText(QString::number(resolution));
  update_table();
}

// Null when the file or the frame has no recorded elements. Otherwise the pointer leads into
// `frame_elements` and holds as long as that map is not changed.
const std::vector<std::string>* CalculationSettingsDialog::elements_of(const std::string& path, int frame) const {
  const auto file = frame_elements.find(path);
  if (file == frame_elements.end()) return nullptr;
  const auto symbols = file->second.find(frame);
  return symbols == file->second.end() ? nullptr : &symbols->second;
}

// The path must be a key of `file_frame_dict`, as `at` throws otherwise. A file without a known
// frame count is taken to have one frame.
std::vector<int> CalculationSettingsDialog::frames_of(const std::string& path) const {
  const auto count = frame_counts.find(path);
  return pipeline::dataset_frames(file_frame_dict.at(path), count != frame_counts.end() ? count->second : 1);
}

void CalculationSettingsDialog::update_table() {
  dataset_table->setRowCount(static_cast<int>(file_frame_dict.size()));
  int row = 0;
  for (const auto& [path, frames] : file_frame_dict) {
    // Gives the cell text for one cavity method: the time of the first wanted frame if all wanted
    // frames have results at the current resolution, else "X". With frames 0, 1 and 2 wanted and
    // only frame 1 missing, the cell shows "X". No frames, or no `calculated` function, gives "X"
    // too.
    auto state = [&](bool surface) -> QString {
      const auto wanted = frames_of(path);
      std::optional<std::string> first;
      for (const int f : wanted) {
        const auto time = calculated ? calculated(path, f, resolution, surface) : std::nullopt;
        if (!time) return "X";
        if (!first) first = time;
      }
      return first ? QString::fromStdString(*first) : QString("X");
    };
    QString frame_text = "all";
    // A single -1 stands for all frames. Other frame numbers count from zero and are shown from
    // one, so {0, 4} reads "1, 5".
    if (!(frames.size() == 1 && frames.front() == -1)) {
      QStringList numbers;
      for (const int f : frames) numbers << QString::number(f + 1);
      frame_text = numbers.join(", ");
    }
    const QString cells[] = {QString::fromStdString(base_name(path)), state(true), state(false), frame_text};
    // The table owns its items and deletes the one it replaces, so a rebuild needs no clean-up.
    for (int c = 0; c < 4; ++c) dataset_table->setItem(row, c, new QTableWidgetItem(cells[c]));
    ++row;
  }
  dataset_table->resizeColumnsToContents();
  // The minimum size covers the full length of both headers plus a pixel per column or row and one
  // more, so the cells fit without scrolling.
  const int width = dataset_table->horizontalHeader()->length() + dataset_table->verticalHeader()->width() +
                    dataset_table->columnCount() + 1;
  const int height = dataset_table->verticalHeader()->length() + dataset_table->horizontalHeader()->height() +
                     dataset_table->rowCount() + 1;
  dataset_table->setMinimumSize(width, height);
}

void CalculationSettingsDialog::on_resolution_entered() {
  const QString text = resolution_edit->text();
  bool whole = false;
  // Text that is no whole number, such as "abc" or an empty box, is ignored without a message. The
  // warning is for whole numbers that `parse_resolution` refuses.
  text.trimmed().toInt(&whole);
  if (!whole) return;
  const auto value = parse_resolution(text);
  if (!value) {
    QMessageBox::warning(this, "Calculation Settings",
                             QString("The resolution must be a whole number from %1 to %2.")
                                 .arg(tabs::cavity::RES_MIN)
                                 .arg(tabs::cavity::RES_MAX));
    // Puts the last accepted value back, so the box does not go on showing the refused one.
    resolution_edit->setText(QString::number(resolution));
    return;
  }
  resolution = *value;
  // The slider rewrites the box with its own step's resolution; `resolution`
  // keeps the typed value.
  resolution_slider->setValue(step_of_resolution(resolution));
  update_table();
}

// Reads the controls as they stand, except that the resolution comes from `resolution` and not
// from its box; a typed value must be committed first. Returns nothing when the radii widget
// yields no radii.
std::optional<pipeline::CalculationSettings> CalculationSettingsDialog::settings_from_controls() {
  const auto radii = radii_widget->cutoff_radii();
  if (!radii) return std::nullopt;
  pipeline::CalculationSettings::CutoffRadii cutoff = 0.0;
  // The radii are either one number for all elements or a map from element symbol to radius; the
  // settings take both forms.
  if (const auto* one = std::get_if<double>(&*radii))
    cutoff = *one;
  else
    cutoff = std::get<std::map<std::string, double>>(*radii);
  pipeline::CalculationSettings settings(file_frame_dict, resolution, cutoff);
  settings.domains = true;
  settings.surface_cavities = surface_check->isChecked();
  settings.center_cavities = center_check->isChecked();
  settings.gyration_tensor = gyration_check->isChecked();
  settings.spheres = spheres_check->isChecked() ? core::Spheres::exact : core::Spheres::grid;
  settings.recalculate = overwrite_check->isChecked();
  settings.exporthdf5 = export_hdf5_check->isChecked();
  settings.exporttext = export_text_check->isChecked();
  // With the other radio button chosen, `exportdir` keeps its default.
  if (result_dir_radio->isChecked()) settings.exportdir = expand_home(config::config().Path.result_dir);
  return settings;
}

void CalculationSettingsDialog::on_ok() {
  // A resolution typed without Enter counts; one the slider wrote does not
  // replace the typed value it stands for.
  if (resolution_edit->isModified()) {
    // The text is copied first because `on_resolution_entered` may rewrite the box: after a
    // refusal it holds the old, valid resolution, and parsing that would let the dialog close.
    const QString text = resolution_edit->text();
    bool whole = false;
    text.trimmed().toInt(&whole);
    on_resolution_entered();
    if (whole && !parse_resolution(text)) return;  // refused and told; the dialog stays open
  }
  accepted_settings_ = settings_from_controls();
  if (!accepted_settings_) return;  // reported; the dialog stays open
  // One history entry per file and frame, with the radii of that frame's elements.
  std::vector<config::HistoryEntry> entries;
  // Taken once, so all entries of this run carry the same time.
  const auto now = util::DateTime::now();
  for (const auto& [path, frames] : file_frame_dict) {
    // Caught per file, so one unreadable file costs a warning and the others still get their
    // entries. Entries made before the failure stay: if frame index 2 has no elements, those for 0
    // and 1 are kept and the message names frame 3.
    try {
      for (const int f : frames_of(path)) {
        const std::vector<std::string>* symbols = elements_of(path, f);
        if (!symbols) throw core::FileError(fmt::format("frame {} could not be read", f + 1));
        config::CutoffRadii radii;
        for (const auto& e : *symbols) {
          // A single radius goes to every element. With a map, `at` throws for an element it
          // lacks, which the handler below turns into the warning.
          const double r = std::holds_alternative<double>(accepted_settings_->cutoff_radii)
                               ? std::get<double>(accepted_settings_->cutoff_radii)
                               : std::get<std::map<std::string, double>>(accepted_settings_->cutoff_radii).at(e);
          radii.emplace_back(e, r);
        }
        entries.push_back(config::HistoryEntry{base_name(path), f, config::Date(now), radii});
      }
    } catch (const std::exception& e) {
      msg::log(fmt::format("No cutoff history entry for {}: {}", path, e.what()), msg::LEVEL_WARNING);
    }
  }
  // Remembering the radii is a convenience: a failure here is logged and the dialog is still
  // accepted. The history comes first, so if saving it throws, the preset is not stored either.
  try {
    auto& history = config::cutoff_history();
    history.extend(entries);
    history.save();
    if (const auto name = radii_widget->save_preset_name()) {
      config::CutoffRadii radii;
      // A preset lists every element of `covalent_radii`, while a history entry above has just
      // those of its own frame.
      for (const auto& [symbol, c] : covalent_radii) {
        const double r = std::holds_alternative<double>(accepted_settings_->cutoff_radii)
                             ? std::get<double>(accepted_settings_->cutoff_radii)
                             : std::get<std::map<std::string, double>>(accepted_settings_->cutoff_radii).at(symbol);
        radii.emplace_back(symbol, r);
      }
      auto& presets = config::cutoff_presets();
      presets.add(config::Preset{*name, radii});
      presets.save();
    }
  } catch (const std::exception& e) {
    msg::log(fmt::format("The cutoff radii could not be remembered: {}", e.what()), msg::LEVEL_WARNING);
  }
  accept();
}

std::pair<std::optional<pipeline::CalculationSettings>, int> CalculationSettingsDialog::calculation_settings() {
  // Drops the settings of an earlier run of the same dialog. `on_ok` fills them again before it
  // accepts, so an accepted result comes with settings and any other result with none.
  accepted_settings_.reset();
  const int result = exec();
  if (result != QDialog::Accepted) return {std::nullopt, result};
  return {accepted_settings_, result};
}

}  // namespace vitrel::gui::dialogs
