/*
 * Computes Voronoi volumes for the atoms of the current structure on a background task, stores
 * them in the structure and plots one histogram per element. The stored record is the source for
 * everything shown: set_data turns it into `data` and the statistics lines, and draw then plots
 * `data`. A change of record or bin count therefore needs set_data first and draw after it.
 * update_status takes the same path, so a structure that already carries a record is plotted
 * without a new computation.
 */
#include "gui/plots/pages/voronoi_widget.hpp"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "computation/voronoi_volumes.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

VoronoiWidget::VoronoiWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      stats_label(new QLabel(this)), bins_edit(new QLineEdit(QString::number(INIT_NBINS), this)),
      calculate_button(button("Calculate and Plot", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  stats_label->setAlignment(Qt::AlignCenter);
  // With a validator set, QLineEdit emits returnPressed only for acceptable input, so Return
  // redraws just for whole numbers from 1 to 100000.
  bins_edit->setValidator(new QIntValidator(1, 100000, bins_edit));
  bins_edit->setMaximumWidth(80);
  bins_edit->setToolTip("Number of histogram bins (no unit) over the range of the per-atom volumes (Å³)");
  calculate_button->setToolTip("Radical (Laguerre) Voronoi tessellation of the periodic cell, covalent radii");
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Bins:", this));
  row->addWidget(bins_edit);
  row->addStretch();
  row->addWidget(calculate_button);
  row->addWidget(save_image_button);
  row->addWidget(export_data_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  layout->addWidget(stats_label);
  layout->addLayout(row);

  // The counts depend on the bin number, so the data must be rebuilt before drawing; the stored
  // volumes are reused and not computed again.
  connect(bins_edit, &QLineEdit::returnPressed, this, [this] {
    set_data();
    draw();
  });
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  refresh_data_gui();
}

// `with_data` governs only the controls that need a result. Calculate depends on atoms alone, so
// it stays usable for a structure that has no volumes yet.
void VoronoiWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{bins_edit, save_image_button, export_data_button})
    w->setEnabled(with_data);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

void VoronoiWidget::empty_page() {
  data.reset();
  stats_label->clear();
  plot->clear();
  plot->set_x_limits(0, 10);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void VoronoiWidget::refresh_data_gui() {
  // Dropped before set_controls_enabled, which reads it and so disables Calculate as well.
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_page();
  set_controls_enabled(false);
}

void VoronoiWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr) keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.analyses.get<core::StoredVoronoi>() && sr.atoms) {
    set_controls_enabled(true);
    set_data();
    draw();
    return;
  }
  empty_page();
  set_controls_enabled(false);
}

// Rebuilds `data` and the statistics from the stored record. It resets both first, so that after
// an early return draw finds no data and shows its message in place of an outdated histogram.
void VoronoiWidget::set_data() {
  data.reset();
  stats_label->clear();
  if (!settings_results || !settings_results->atoms) return;
  const auto& record = settings_results->analyses.get<core::StoredVoronoi>();
  if (!record) return;
  bool ok = false;
  const int bins = bins_edit->text().toInt(&ok);
  // Writes the default back into the field, so the number shown there is the one used for the
  // bins.
  if (!ok || bins < 1) bins_edit->setText(QString::number(INIT_NBINS));
  data = voronoi_page_data(*record, *settings_results->atoms, ok && bins >= 1 ? bins : INIT_NBINS);
  QStringList lines;
  for (const auto& e : data->elements)
    lines << QString::fromStdString(fmt::format("{}: {} atoms, radius {:.3f} Å, mean {:.3f} Å³, spread (std) {:.3f} Å³, {:.3f}–{:.3f} Å³",
                                                e.element, e.atoms, e.radius, e.mean, e.stddev, e.min, e.max));
  stats_label->setText(lines.join("\n"));
}

// Runs in three stages: compute, store in the structure, then save if there is a file. A false
// return from the first stage leaves the earlier record and plot as they were.
bool VoronoiWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  auto& session = *settings_results;
  try {
    // The task writes to this local, and the structure receives it only after the task has
    // succeeded, so a stopped or failed run does not replace an earlier record.
    std::optional<core::VoronoiGroup> result;
    const auto atoms = session.atoms;
    if (!run_in_background(this, "Voronoi volumes", [&](util::Progress&) {
          result = computation::voronoi_group(computation::voronoi_volumes(*atoms));
        }))
      return false;
    session.analyses.get<core::StoredVoronoi>() = std::move(result);
  } catch (const std::exception& e) {
    // A failed computation is both logged and shown in a box, since the user asked for it and gets
    // no plot.
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::warning(this, "Voronoi volumes",
                         QString("The Voronoi volumes cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  // Without a results file the volumes live only in the structure. An exception while saving is
  // logged and goes no further, so the new volumes are still plotted below.
  if (session.filepath) {
    try {
      run_in_background(this, "Saving the results file", [&](util::Progress&) { session.save<core::StoredVoronoi>(); });
      announce_stored(core::StoredVoronoi::name);
    } catch (const std::exception& e) {
      msg::log(fmt::format("The Voronoi volumes could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  set_controls_enabled(true);
  set_data();
  draw();
  return true;
}

// Draws only what set_data prepared. The bars of the elements share the same centres and full bin
// width, so they overlap.
void VoronoiWidget::draw() {
  plot->clear();
  if (!data || data->elements.empty()) {
    plot->show_message("No Voronoi volumes!", 24);
    plot->draw();
    return;
  }
  const auto centres = data->range.centres();
  double largest = 0;
  for (std::size_t e = 0; e < data->elements.size(); ++e) {
    // Semi-transparent so that overlapping elements stay visible.
    plot->add_bars(centres, data->counts[e], data->range.width(), curve_color(e), 0.6,
                   QString::fromStdString(data->elements[e].element));
    for (const double c : data->counts[e]) largest = std::max(largest, c);
  }
  plot->set_x_label("Voronoi volume (Å³)");
  plot->set_y_label("Atoms");
  plot->set_x_limits(data->range.low, data->range.high);
  // Leaves 10 % above the highest bar of any element, for example 44 for a count of 40; with no
  // counts the axis ends at 1 and keeps a height.
  plot->set_y_limits(0, largest > 0 ? 1.1 * largest : 1);
  plot->show_legend(true);
  if (settings_results) dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

void VoronoiWidget::save_image() {
  if (!data) return;
  plot->save_image_dialog("./voronoi_volumes.png");
}

void VoronoiWidget::export_data() {
  // This test is what write_data relies on, as it dereferences `data` unchecked.
  if (!data) return;
  export_text_dialog(this, "Save Data", "./voronoi_volumes.txt", [this](const QString& path) { write_data(path); });
}

// Must be called only while `data` and settings_results are set; the text repeats the bins and
// statistics currently held by the page.
void VoronoiWidget::write_data(const QString& path) const {
  computation::write_plot_export(path.toStdString(), voronoi_export_text(*data, settings_results->display_name()));
}

}  // namespace vitrel::gui
