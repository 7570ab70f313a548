/*
 * Drives the cavity calculation of the shown structure and keeps the dock's fields in step with
 * it. calculate() collects resolution, cutoff radii and sphere mode into a request, run() computes
 * on a copy of the atoms in the background, and take_over() stores the result in the structure,
 * saves it and refreshes the views. Callbacks subscribed in the constructor lead to refresh() and
 * update_status(), which reset the fields and lists from settings_results. run() and take_over()
 * hold on to the structure they started with, because another one may be shown by the time the
 * background work ends.
 */
#include "gui/tabs/cavity_tab.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "computation/cavity/cavity.hpp"
#include "config/configuration.hpp"
#include "core/atoms.hpp"
#include "core/element_table.hpp"
#include "gui/central_page.hpp"
#include "gui/current_structure.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/list_cavity/cavity_browser.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::cavity {

namespace msg = util::messages;

int resolution_of_step(int step) { return RES_INTERVAL * step + RES_MIN; }

int step_of_resolution(int resolution) {
  // Whole-number division rounds down: 100 gives 68 / 32 = 2, the step of 96. The clamp keeps a
  // configured resolution outside the range on the slider, whose last step is (1024 - 32) / 32 =
  // 31.
  return std::clamp((resolution - RES_MIN) / RES_INTERVAL, 0, (RES_MAX - RES_MIN) / RES_INTERVAL);
}

QString resolution_tooltip() {
  return QString("Grid points along the longest side of the cell, %1 to %2; the grid step in Å is that side divided by "
                 "(resolution - 4). Finer grids find smaller cavities and take longer.")
      .arg(RES_MIN)
      .arg(RES_MAX);
}

std::optional<int> parse_resolution(const QString& text) {
  bool ok = false;
  // toInt() takes the whole text or nothing, so "64.5" and "64 points" are refused, while " 64 "
  // passes after trimming.
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < RES_MIN || value > RES_MAX) return std::nullopt;
  return value;
}

namespace {

QString two_decimals(double v) { return QString::fromStdString(fmt::format("{:.2f}", v)); }

std::optional<std::filesystem::path> cache_directory() {
  // Without a configured and existing directory no cache path is handed to the computation; the
  // directory is not created here.
  std::string dir = config::config().Path.cache_dir;
  if (dir.empty()) return std::nullopt;
  if (dir[0] == '~') {
    const char* home = std::getenv("HOME");
    // Only the tilde is replaced: ~/cache with HOME set to /home/u becomes /home/u/cache.
    dir = std::string(home ? home : "") + dir.substr(1);
  }
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return std::filesystem::path(dir);
}

// Element symbols in their order of first appearance.
std::vector<std::string> elements_in_order(const core::Atoms& atoms) {
  std::vector<std::string> out;
  for (const auto& e : atoms.elements)
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  return out;
}

}  // namespace

CavityTab::CavityTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), tree_list(new list_cavity::TreeList(this, main_window)),
      html_view(new list_cavity::HTMLWindow(this, main_window)),
      resolution(config::config().Computation.std_resolution), radii_table(new QTableWidget(2, 0, this)),
      resolution_slider(new QSlider(Qt::Horizontal, this)), resolution_edit(new QLineEdit(this)),
      spheres_check(new QCheckBox("Exact atom spheres (true centres and radii)", this)),
      calculate_button(new QPushButton("Calculate", this)) {
  // Each pane holds a pointer to the other, so both are created first, in the initializer list,
  // and linked here.
  tree_list->html_view = html_view;
  html_view->tree_list = tree_list;
  // Without a window there is nothing to follow, and the tab works on the structure handed to its
  // update methods.
  if (main_window)
    subscribe(main_window->current(), this,
              {[this](const SettingsResultsPtr& sr) { settings_results = sr; },
               [this](const SettingsResultsPtr& sr) { update_status(sr); }, [this] { refresh(); }});
  // The link recalculates the shown structure (frame 0) through the file
  // tab's settings dialog.
  html_view->recalculate = [this] {
    if (this->main_window && this->main_window->file_tab())
      this->main_window->file_tab()->calculate();
    else
      calculate();
  };
  tree_list->setMaximumWidth(200);
  tree_list->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  auto* browser = new QHBoxLayout;
  browser->addWidget(tree_list, 2);
  browser->addWidget(html_view, 3);
  layout->addLayout(browser, 1);
  layout->addWidget(new QLabel(
      QString::fromStdString(fmt::format("Radius\n(Covalent radii are references. Adjust cutoff values from the "
                                         "default {:.2f} Å.)",
                                         config::config().Computation.std_cutoff_radius)),
      this));
  radii_table->setVerticalHeaderLabels({"Covalent radius (Å)", "Cutoff radius (Å)"});
  radii_table->horizontalHeader()->setDefaultSectionSize(70);
  radii_table->setMaximumHeight(85);
  layout->addWidget(radii_table);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Resolution of calculation grid:", this));
  resolution_slider->setRange(0, (RES_MAX - RES_MIN) / RES_INTERVAL);
  row->addWidget(resolution_slider);
  resolution_edit->setMaximumWidth(60);
  resolution_edit->setToolTip(resolution_tooltip());
  resolution_slider->setToolTip(resolution_tooltip());
  row->addWidget(resolution_edit);
  layout->addLayout(row);
  spheres_check->setChecked(true);
  spheres_check->setToolTip(
      "Checked: every grid point is judged by its distance to the true atom centres with the true radii. "
      "Unchecked: centres are moved to grid points and radii rounded to whole grid steps.");
  layout->addWidget(spheres_check);
  layout->addWidget(calculate_button);
  calculate_button->setAutoDefault(false);

  // During a drag the box previews each step; the resolution that calculate() uses changes when
  // the handle is released.
  connect(resolution_slider, &QSlider::valueChanged, this,
          [this](int s) { resolution_edit->setText(QString::number(resolution_of_step(s))); });
  connect(resolution_slider, &QSlider::sliderReleased, this,
          [this] { resolution = resolution_of_step(resolution_slider->value()); });
  connect(resolution_edit, &QLineEdit::returnPressed, this, [this] { on_resolution_entered(); });
  // Rewrites an edited cutoff with two decimals, so 2.456 becomes 2.46, and cutoff_radii() later
  // reads that rounded text. Text that is no number stays as typed and is reported when a
  // calculation is started.
  connect(radii_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->row() != 1) return;
    bool ok = false;
    const double v = item->text().toDouble(&ok);
    if (!ok) return;
    // setText() emits itemChanged again; without the block this handler would be entered a second
    // time from within itself.
    const QSignalBlocker block(radii_table);
    item->setText(two_decimals(v));
  });
  connect(calculate_button, &QPushButton::clicked, this, [this] { calculate(); });
  show_resolution();
}

void CavityTab::show_resolution() {
  // The box shows the exact resolution, the slider the step at or below it: 100 sits at step 2,
  // although that step alone stands for 96. The blocked signal keeps the slider from writing to
  // the box in between.
  const QSignalBlocker block(resolution_slider);
  resolution_slider->setValue(step_of_resolution(resolution));
  resolution_edit->setText(QString::number(resolution));
}

void CavityTab::on_resolution_entered() {
  const QString text = resolution_edit->text();
  bool whole = false;
  // Tested apart from parse_resolution(), which gives nothing both for text and for a number out
  // of range, while only the latter gets a warning.
  text.trimmed().toInt(&whole);
  if (!whole) return;  // not a whole number: ignored
  const auto value = parse_resolution(text);
  if (!value) {
    QMessageBox::warning(this, "Cavities",
                             QString("The resolution must be a whole number from %1 to %2.").arg(RES_MIN).arg(RES_MAX));
    show_resolution();
    return;
  }
  resolution = *value;
  // The slider rewrites the box with its own step's resolution; `resolution`
  // keeps the typed value.
  resolution_slider->setValue(step_of_resolution(resolution));
}

void CavityTab::refresh() {
  if (main_window) settings_results = main_window->shown_structure();
  show_resolution();
  // The columns and the elements list are emptied together, since they share one index;
  // update_status() fills both again.
  radii_table->clearContents();
  radii_table->setColumnCount(0);
  elements.clear();
  calculate_button->setEnabled(settings_results && settings_results->atoms);
  update_results(settings_results);
}

void CavityTab::fill_table(const CompSettingResult& sr) {
  // Cells set by the code are not user edits, so the itemChanged handler is kept quiet while the
  // table is filled.
  const QSignalBlocker block(radii_table);
  elements = sr.atoms ? elements_in_order(*sr.atoms) : std::vector<std::string>{};
  radii_table->clearContents();
  // Column c belongs to elements[c]; cutoff_radii() relies on this pairing.
  radii_table->setColumnCount(static_cast<int>(elements.size()));
  QStringList headers;
  for (const auto& e : elements) headers << QString::fromStdString(e);
  radii_table->setHorizontalHeaderLabels(headers);
  const double standard = config::config().Computation.std_cutoff_radius;
  const auto& stored = sr.cavity.cutoff_radii;
  for (int c = 0; c < static_cast<int>(elements.size()); ++c) {
    const std::string& e = elements[static_cast<std::size_t>(c)];
    // An element whose radius lookup throws shows 0.00; this row is for reference and is not read
    // by cutoff_radii().
    double covalent = 0;
    try {
      covalent = core::elements::covalent_radius(e);
    } catch (const std::exception&) {
    }
    auto* cov = new QTableWidgetItem(two_decimals(covalent));
    cov->setTextAlignment(Qt::AlignCenter);
    cov->setFlags(cov->flags() & ~Qt::ItemIsEditable);
    radii_table->setItem(0, c, cov);
    double cutoff = standard;
    // Stored radii count only when there are results: one number applies to all columns, a map to
    // its own elements, and an element missing from the map keeps the standard cutoff.
    if (sr.cavity.domains) {
      if (const auto* one = std::get_if<double>(&stored)) cutoff = *one;
      if (const auto* map = std::get_if<std::map<std::string, double>>(&stored))
        if (auto it = map->find(e); it != map->end()) cutoff = it->second;
    }
    radii_table->setItem(1, c, new QTableWidgetItem(two_decimals(cutoff)));
  }
}

void CavityTab::update_status(const SettingsResultsPtr& sr) {
  settings_results = sr;
  if (!sr) return;
  // With results, the fields show the parameters that produced them; otherwise they fall back to
  // the defaults.
  if (sr->cavity.domains && sr->cavity.resolution) {
    resolution = *sr->cavity.resolution;
    // The mode of the results shown, as for the resolution.
    spheres_check->setChecked(sr->cavity.domains->sphere_grid.mode() == core::Spheres::exact);
    // One stored radius stands for every element.
    if (const auto* one = std::get_if<double>(&sr->cavity.cutoff_radii)) {
      // The pointer leads into the variant that is overwritten below, so the map is built
      // completely first.
      std::map<std::string, double> map;
      if (sr->atoms)
        for (const auto& e : elements_in_order(*sr->atoms)) map[e] = *one;
      fill_table(*sr);
      sr->cavity.cutoff_radii = map;
    } else {
      fill_table(*sr);
    }
  } else {
    resolution = config::config().Computation.std_resolution;
    spheres_check->setChecked(true);
    fill_table(*sr);
  }
  show_resolution();
  calculate_button->setEnabled(sr->atoms != nullptr);
  update_results(sr);
}

void CavityTab::show_parameters_of(const SettingsResultsPtr& sr) {
  // Another structure became current meanwhile: its own fields stay.
  if (main_window && main_window->shown_structure() != sr) return;
  update_status(sr);
}

void CavityTab::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  html_view->update_results(sr);
  tree_list->update_results(sr);
  const bool computed = sr && sr->cavity.domains;
  // A null structure is accepted and disables both panes, just like one whose domains were not
  // computed.
  html_view->setEnabled(computed);
  tree_list->setEnabled(computed);
}

std::optional<std::map<std::string, double>> CavityTab::cutoff_radii() {
  std::map<std::string, double> radii;
  for (int c = 0; c < static_cast<int>(elements.size()); ++c) {
    const QTableWidgetItem* item = radii_table->item(1, c);
    const QString text = item ? item->text() : QString();
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v > 0)) {
      QMessageBox::warning(this, "Cavities", QString("Incorrect input: %1").arg(text));
      return std::nullopt;
    }
    radii[elements[static_cast<std::size_t>(c)]] = v;
  }
  return radii;
}

bool CavityTab::calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  const auto radii = cutoff_radii();
  // cutoff_radii() has already reported the bad cell, so no second message is needed.
  if (!radii) return false;
  return run(CavityRequest{resolution, *radii, true,
                           spheres_check->isChecked() ? core::Spheres::exact : core::Spheres::grid});
}

bool CavityTab::run(const CavityRequest& request) {
  // This copy of the shared pointer keeps the structure alive and fixed as the target, even if a
  // callback changes settings_results while the progress dialog is open.
  const SettingsResultsPtr sr = settings_results;
  if (!sr || !sr->atoms) return false;
  // Requests from the file tab's dialog do not pass through the resolution box, so the range is
  // checked here too.
  if (request.resolution < RES_MIN || request.resolution > RES_MAX) {
    QMessageBox::warning(this, "Cavities",
                             QString("The resolution must be a whole number from %1 to %2.").arg(RES_MIN).arg(RES_MAX));
    return false;
  }
  // The worker gets its own copy of the atoms: the computation sets their
  // cutoff radii while the view keeps drawing the structure.
  auto atoms = std::make_shared<core::Atoms>(*sr->atoms);
  vitrel::cavity::Cavity cavity(atoms);
  vitrel::cavity::CavityParameters parameters;
  parameters.resolution = request.resolution;
  parameters.cutoff_radii = request.cutoff_radii;
  parameters.gyration_tensor_parameters = request.gyration_tensor;
  parameters.spheres = request.spheres;
  parameters.default_cutoff_radius = config::config().Computation.std_cutoff_radius;
  parameters.cache_directory = cache_directory();
  parameters.messenger = [](const std::string& text, int level) { msg::log(text, level); };
  bool done = false;
  try {
    // Gives false when cancelled, while an error of the computation is caught below. Both ways
    // reset the fields and leave the stored cavities untouched, since only take_over() replaces
    // them.
    done = run_in_background(this, "Calculation progress",
                             [&](util::Progress& progress) { cavity.calculate(parameters, progress); });
  } catch (const std::exception& e) {
    msg::error(e.what());
    show_parameters_of(sr);
    return false;
  }
  if (!done) msg::log("Cavity calculation has been cancelled.", msg::LEVEL_INFO);
  if (!done || !cavity.results) {
    show_parameters_of(sr);
    return false;
  }

  core::Results& results = *cavity.results;
  CavityResult record;
  record.resolution = request.resolution;
  record.cutoff_radii = request.cutoff_radii;
  record.domains = std::move(results.domains);
  record.surface_cavities = std::move(results.surface_cavities);
  record.center_cavities = std::move(results.center_cavities);
  take_over(sr, std::move(record));
  return true;
}

void CavityTab::take_over(const SettingsResultsPtr& sr, CavityResult record) {
  // Serves three different result types; a missing result counts as 0.
  auto count = [](const auto& r) { return r ? r->number : 0; };
  msg::log(fmt::format("Cavity calculation has completed!<br>The number of domains : {:d}<br>The number of surface "
                       "cavities : {:d}<br>The number of center cavities : {:d}",
                       count(record.domains), count(record.surface_cavities), count(record.center_cavities)),
           msg::LEVEL_INFO);
  if (record.domains) {
    const core::SphereGrid& grid = record.domains->sphere_grid;
    msg::log(fmt::format("Atom spheres: {}, grid step {:.6f} A, radii on the grid: {}", core::to_string(grid.mode()),
                         grid.step_length.value_or(0.0), core::radii_text(grid.radii)),
             msg::LEVEL_INFO);
  }
  // The move uses up record, so the log lines above read record and the code below reads
  // sr->cavity.
  sr->cavity = std::move(record);

  // Saving needs a structure with a file path. A failed save is only logged: the new cavities stay
  // in memory and are still shown.
  if (sr->filepath && sr->cavity.domains) {
    try {
      // Rewriting a large results file takes seconds: on a worker, the window painting.
      core::UpdateOutcome outcome;
      run_in_background(window(), "Saving the results file", [&](util::Progress&) { outcome = sr->save_cavities(); });
      if (const auto text = outcome.message(*sr->results_path()); !text.empty()) msg::log(text, msg::LEVEL_WARNING);
      // Reached only when saving did not throw, so a failed save adds no tab.
      if (main_window) main_window->append_result_file_tab("domains");
    } catch (const std::exception& e) {
      msg::log(fmt::format("The cavities could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  // Another loaded structure keeps its cavities for when it is shown.
  if (main_window && main_window->shown_structure() != sr) return;
  if (main_window) {
    main_window->scene()->update_cavity();
    main_window->update_cavity();
    main_window->update_page(PAGE_CAVITY_HISTOGRAM, *sr);
  }
  // Reloads the fields from the stored result, so they show the resolution, sphere mode and radii
  // used, and the lists show the new cavities.
  update_status(sr);
}

}  // namespace vitrel::gui::tabs::cavity
