/*
 * Runs a pore analysis on the current structure and shows its pore size distribution as bars
 * beside a text summary. A calculation reads the input fields, computes on a worker, stores the
 * result in the session and, when the session has a file, saves it there. Fresh and already stored
 * results are both shown through show_result, which fills the fields, then the bin arrays, then
 * the plot. The axis limits live in the range fields: auto scaling writes them and drawing applies
 * them, so scaling has to come before drawing.
 */
#include "gui/plots/pages/pore_size_widget.hpp"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "computation/cavity/pores.hpp"
#include "computation/plot_export.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/radii_text.hpp"
#include "gui/widgets/range_fields.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {

// Auto-default is switched off because in a dialog Qt would otherwise let Return in a text field
// click one of these buttons.
QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

QString summary_text(const core::PoresGroup& p) {
  const auto volume = [&](double v) { return fmt::format("{:.4f} A^3 ({:.4f} %)", v, 100 * v / p.cell_volume); };
  const auto yes = [](std::int64_t flag) { return flag != 0 ? "yes" : "no"; };
  return QString::fromStdString(fmt::format(
      "Probe radius {} A, grid {} x {} x {}\n"
      "Probe-occupiable volume: {}\nAccessible volume: {}\nNon-accessible volume: {}\n"
      "Accessible surface area: {:.4f} A^2\nPercolates: x {}, y {}, z {}\n"
      "Largest included sphere: {:.4f} A\nLargest free sphere: {:.4f} A",
      util::repr_double(p.probe_radius), p.grid[0], p.grid[1], p.grid[2], volume(p.probe_occupiable_volume),
      volume(p.accessible_volume), volume(p.non_accessible_volume), p.accessible_surface_area, yes(p.percolates[0]),
      yes(p.percolates[1]), yes(p.percolates[2]), p.largest_included_sphere, p.largest_free_sphere));
}

}  // namespace

PoreSizeWidget::PoreSizeWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      summary_label(new QLabel(this)), probe_spin(new QDoubleSpinBox(this)), radii_edit(new QLineEdit("2.8", this)),
      resolution_spin(new QSpinBox(this)), range_fields(new RangeFields(this)), auto_button(button("Auto", this)),
      calculate_button(button("Calculate and Plot", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  summary_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  probe_spin->setRange(0.0, 20.0);
  probe_spin->setDecimals(3);
  probe_spin->setSingleStep(0.1);
  probe_spin->setValue(1.0);
  probe_spin->setSuffix(" Å");
  probe_spin->setToolTip("Probe radius (Å): a probe centre fits farther than atom radius + probe radius from every "
                         "atom; 0 gives the bare free volume");
  resolution_spin->setRange(16, 1024);
  resolution_spin->setValue(128);
  resolution_spin->setToolTip("Grid points along the longest cell axis (no unit); the step is that axis over it");
  radii_edit->setToolTip("One radius for every atom (A), or per element: Si=0.4, O=1.35");

  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Probe radius:", this));
  choice_row->addWidget(probe_spin);
  choice_row->addWidget(new QLabel("Atom radii (A):", this));
  choice_row->addWidget(radii_edit, 1);
  choice_row->addWidget(new QLabel("Resolution:", this));
  choice_row->addWidget(resolution_spin);
  choice_row->addWidget(calculate_button);
  auto* range_row = new QHBoxLayout;
  range_row->addWidget(range_fields);
  range_row->addWidget(auto_button);
  range_row->addStretch();
  range_row->addWidget(save_image_button);
  range_row->addWidget(export_data_button);
  auto* plot_row = new QHBoxLayout;
  plot_row->addWidget(plot, 1);
  plot_row->addWidget(summary_label);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(plot_row, 1);
  layout->addWidget(dataset_label);
  layout->addLayout(choice_row);
  layout->addLayout(range_row);

  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  // Scaling only rewrites the range fields, so the redraw is needed to make the new limits
  // visible.
  connect(auto_button, &QPushButton::clicked, this, [this] {
    auto_scale();
    draw();
  });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Redraws without auto scaling, which would overwrite the limits just typed.
  connect(range_fields, &RangeFields::return_pressed, this, [this] { draw(); });
  // Comes last because it writes to the labels, fields and plot set up above.
  refresh_data_gui();
}

// The flag covers the controls that need a result.
void PoreSizeWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{range_fields, auto_button, save_image_button, export_data_button})
    w->setEnabled(with_data);
  // Calculating needs only atoms, not a result, so this button ignores the flag; otherwise a first
  // calculation could never be started.
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

// Sets the 0 to 10 and 0 to 1 axes directly instead of calling draw(), which would take the empty
// arrays for a computed result and report that there is no free space.
void PoreSizeWidget::empty_axes() {
  x.clear();
  y.clear();
  summary_label->clear();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "1");
  plot->clear();
  plot->set_x_limits(0, 10);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void PoreSizeWidget::refresh_data_gui() {
  // Reset before set_controls_enabled, which looks at this pointer to decide whether calculating
  // is possible.
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_axes();
  set_controls_enabled(false);
}

void PoreSizeWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr) keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.analyses.get<core::StoredPores>()) {
    show_result();
    return;
  }
  // A structure without a stored result: the old curve goes, but calculating stays possible if it
  // has atoms.
  empty_axes();
  set_controls_enabled(false);
}

// Requires a session with a stored result, since both are dereferenced unchecked.
void PoreSizeWidget::show_result() {
  const auto& p = *settings_results->analyses.get<core::StoredPores>();
  // Written from the stored values, because the probe field rounds to three decimals and both spin
  // boxes clamp to their ranges.
  summary_label->setText(summary_text(p));
  // The fields say what the shown result was computed with.
  probe_spin->setValue(p.probe_radius);
  resolution_spin->setValue(static_cast<int>(p.resolution));
  // The radii are per atom, so they can be turned into text only if their count matches the
  // current atoms; otherwise the field keeps its text.
  if (const auto& atoms = settings_results->atoms; atoms && p.radii.size() == static_cast<std::size_t>(atoms->number))
    radii_edit->setText(radii_text(*atoms, p.radii));
  set_controls_enabled(true);
  set_data();
  draw();
}

// Returns true once a result is stored and shown, even if saving it to the file failed; false
// without atoms, on Cancel or on an error.
bool PoreSizeWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  try {
    cavity::PoreSettings settings;
    settings.probe_radius = probe_spin->value();
    settings.radii = radii_from_text(radii_edit->text());
    settings.resolution = resolution_spin->value();
    const auto atoms = settings_results->atoms;
    // Checked before the worker starts, so bad input goes straight to the message box below.
    cavity::check_pore_input(*atoms, settings);
    core::PoresGroup result;
    // On a worker with progress and Cancel; Cancel keeps the previous result.
    if (!run_in_background(this, "Pore analysis", [&](util::Progress& progress) {
          result = cavity::pore_analysis(*atoms, settings, progress);
        }))
      return false;
    // Reached only after a completed run, so Cancel or an exception leaves the previous result
    // untouched.
    settings_results->analyses.get<core::StoredPores>() = std::move(result);
  } catch (const std::exception& e) {
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::information(this, "Information",
                             QString("The pores cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  // A failed save is only logged: the result is already in the session and is still shown.
  if (settings_results->filepath) {
    try {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file",
                        [&](util::Progress&) { session.save<core::StoredPores>(); });
      announce_stored(core::StoredPores::name);
    } catch (const std::exception& e) {
      msg::log(fmt::format("The pores could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

// Turns bins into bar centres: edges 0, 0.1, 0.2 give 0.05 and 0.15. There must be one more edge
// than volumes.
void PoreSizeWidget::set_data() {
  x.clear();
  y.clear();
  if (!settings_results || !settings_results->analyses.get<core::StoredPores>()) return;
  const auto& p = *settings_results->analyses.get<core::StoredPores>();
  for (std::size_t b = 0; b < p.psd_volumes.size(); ++b) {
    x.push_back(0.5 * (p.psd_edges[b] + p.psd_edges[b + 1]));
    y.push_back(p.psd_volumes[b]);
  }
  auto_scale();
}

void PoreSizeWidget::auto_scale() {
  if (y.empty()) return;
  const double largest = *std::max_element(y.begin(), y.end());
  // With all volumes zero the y range would collapse to 0 to 0, so the limits stay as they are.
  if (largest == 0) return;
  const double width = x.size() > 1 ? x[1] - x[0] : 0.1;
  // One width past the last centre leaves half a bin free: centres 0.05 and 0.15 give 0.25. The y
  // limit adds a tenth, so a peak of 40 gives 44.
  range_fields->set_x("0", QString::fromStdString(fmt::format("{:.2f}", x.back() + width)));
  range_fields->set_y("0", QString::fromStdString(fmt::format("{:.4g}", 1.1 * largest)));
}

void PoreSizeWidget::draw() {
  plot->clear();
  if (y.empty()) {
    plot->show_message("No free space!", 24);
    plot->draw();
    return;
  }
  // Bins are taken as equally wide, so the first two centres give the width; a single bin falls
  // back to 0.1, as in auto_scale.
  const double width = x.size() > 1 ? x[1] - x[0] : 0.1;
  plot->add_bars(x, y, width, curve_color(0), 1.0, "free volume");
  plot->set_x_label("Pore diameter (A)");
  plot->set_y_label("Volume (A^3)");
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  if (settings_results) dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

void PoreSizeWidget::save_image() {
  if (!settings_results || !settings_results->analyses.get<core::StoredPores>()) return;
  plot->save_image_dialog("./pore_size_distribution.png");
}

// Exports the stored result, not the drawn arrays, so the axis limits have no effect on the text.
void PoreSizeWidget::export_data() {
  if (!settings_results || !settings_results->analyses.get<core::StoredPores>()) return;
  export_text_dialog(this, "Save Data", "./pore_size_distribution.txt", [this](const QString& path) {
    computation::write_plot_export(path.toStdString(),
                                   cavity::pore_size_text(*settings_results->analyses.get<core::StoredPores>()));
  });
}

}  // namespace vitrel::gui
