/*
 * Counts how many atoms of an element have each coordination number and shows the counts as bars,
 * with the mean below. on_calculate gets the histogram in the background, for one structure or
 * averaged over frames; it and update_status both lead to show_result. That method fills the
 * element list and the per-pair means, then calls set_data, which derives x, y, the axis ranges
 * and the mean label, and finally draw. The order matters: the label needs the pair means, and
 * draw needs x, y and the ranges. The text export writes the stored counts of all elements.
 */
#include "gui/plots/pages/coord_num_widget.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computation/plot_export.hpp"
#include "core/atoms.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/frames_average.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/window_services.hpp"
#include "pipeline/frame_analyses.hpp"
#include "gui/plots/local_export.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/range_fields.hpp"
#include "pipeline/local_structure.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Keeps Return in a text field from also pressing this button when the page sits in a dialog.
  b->setAutoDefault(false);
  return b;
}

// The pattern is a parameter and not a compile-time constant, so it needs fmt::runtime and is
// checked only when it runs. It must suit an integer, as "{:3d}" does.
QString format(const char* pattern, long long v) { return QString::fromStdString(fmt::format(fmt::runtime(pattern), v)); }

}  // namespace

CoordNumWidget::CoordNumWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      mean_label(new QLabel(this)), element_combo(new QComboBox(this)), range_fields(new RangeFields(this)), auto_button(button("Auto", this)),
      calculate_button(button("Calculate and Plot", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  element_combo->setToolTip("The element whose atoms' coordination numbers are counted");
  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Element:", this));
  choice_row->addWidget(element_combo);
  choice_row->addStretch();
  choice_row->addWidget(calculate_button);
  auto* range_row = new QHBoxLayout;
  range_row->addWidget(range_fields);
  range_row->addWidget(auto_button);
  range_row->addStretch();
  range_row->addWidget(save_image_button);
  range_row->addWidget(export_data_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  mean_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(mean_label);
  layout->addLayout(choice_row);
  layout->addLayout(range_row);

  // Reacts to the user's choice only, not to show_result selecting the first element from code.
  connect(element_combo, &QComboBox::activated, this, [this] {
    set_data();
    draw();
  });
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(auto_button, &QPushButton::clicked, this, [this] {
    // auto_scale only writes the range fields; the plot changes when draw applies them.
    auto_scale();
    draw();
  });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Redraws with the typed range. Going through set_data would call auto_scale and overwrite it.
  connect(range_fields, &RangeFields::return_pressed, this, [this] { draw(); });
  refresh_data_gui();
}

// with_data covers the controls that need a histogram. Calculating needs only atoms, so that
// button is judged by settings_results, which must be set beforehand.
void CoordNumWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{element_combo, range_fields, auto_button, save_image_button,
                                                     export_data_button})
    w->setEnabled(with_data);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

// Clears all that was derived from a result, including the pair means, so that nothing of the
// former session can appear in the label of the next one.
void CoordNumWidget::empty_axes() {
  x.clear();
  y.clear();
  element_combo->clear();
  pair_means_.reset();
  mean_label->clear();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "1");
  plot->clear();
  plot->set_x_limits(0, 10);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void CoordNumWidget::refresh_data_gui() {
  // Must come before set_controls_enabled, which would otherwise leave the calculate button on for
  // the old session.
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_axes();
  set_controls_enabled(false);
}

// Shows the stored histogram if the session has one, and otherwise empty axes with the calculate
// button as the way on. The pointer is settled first because show_result reads settings_results
// and not sr.
void CoordNumWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr)
    keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.coord_num) {
    show_result();
    return;
  }
  empty_axes();
  set_controls_enabled(false);
}

// Requires settings_results with a coord_num. Used for fresh results and for those already in the
// session, so the element selection goes back to the first one each time.
void CoordNumWidget::show_result() {
  const auto& cn = *settings_results->coord_num;
  {
    // Keeps the clearing and refilling of the list silent; set_data and draw then run once, on the
    // finished list.
    const QSignalBlocker block(element_combo);
    element_combo->clear();
    for (const auto& e : cn.elements) element_combo->addItem(QString::fromStdString(e));
    element_combo->setCurrentIndex(cn.elements.empty() ? -1 : 0);
  }
  // Reset outside the try block, so if the computation throws, no means of an earlier result are
  // left. The means come from the session's current atoms and not from the stored histogram.
  pair_means_.reset();
  try {
    if (settings_results->atoms) pair_means_ = computation::mean_pair_coordination(*settings_results->atoms);
  } catch (const std::exception&) {
    // Without bonds only the histogram's own mean is shown.
  }
  set_controls_enabled(true);
  set_data();
  draw();
}

// Returns true once a new histogram is shown. If the computation fails or doesn't finish, it
// returns false before show_result, so the plot stays as it was.
bool CoordNumWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  try {
    // On a worker with progress and Cancel; Cancel keeps the previous result.
    auto& session = *settings_results;
    if (main_window && main_window->file_tab() && main_window->file_tab()->average_over_frames()) {
      if (!average_over_frames_in_background<core::StoredCoordinationNumber, core::StoredCoordinationNumberFrames>(
              this, session, "Coordination numbers", "coordination_number",
              [](const core::Atoms& atoms, util::Progress& progress) {
                // A separate session with a copy of the frame's atoms receives the frame's result,
                // which keeps the session on display out of the work on single frames.
                pipeline::Session frame;
                frame.atoms = std::make_shared<core::Atoms>(atoms);
                return pipeline::calculate_coordination_number(frame, progress);
              },
              pipeline::average_coordination))
        return false;
      show_result();
      return true;
    }
    // The result goes into the session itself, through references to locals, and is used as soon
    // as this call returns.
    if (!run_in_background(this, "Coordination numbers", [&](util::Progress& progress) {
          pipeline::calculate_coordination_number(session, progress);
        }))
      return false;
  } catch (const std::exception& e) {
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::warning(this, "Coordination numbers",
                             QString("Coordination numbers cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  // A session without a file path keeps its result in memory only. If saving throws,
  // announce_stored is skipped and the error logged, but the histogram is still shown.
  if (settings_results->filepath) {
    try {
      // Rewriting a large model's results file takes seconds.
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file",
                        [&](util::Progress&) { session.save_coordination_number(); });
      announce_stored("coordination_number");
    } catch (const std::exception& e) {
      msg::log(fmt::format("The coordination numbers could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

// Copies the selected element's counts into x and y, both of the same length. With no result or no
// selected element they stay empty, and draw shows its message instead of bars.
void CoordNumWidget::set_data() {
  x.clear();
  y.clear();
  if (!settings_results || !settings_results->coord_num) return;
  const auto& cn = *settings_results->coord_num;
  const int e = element_combo->currentIndex();
  if (e < 0 || static_cast<std::size_t>(e) >= cn.elements.size()) return;
  for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
    x.push_back(static_cast<double>(cn.coord_num[c]));
    y.push_back(cn.list_counts(static_cast<std::size_t>(e), c));
  }
  // Both calls read x and y, so they come after the loop. The ranges are recomputed each time,
  // which discards a range typed for the element shown before.
  auto_scale();
  show_means();
}

// Weights each coordination number with its count: 10 atoms with 3 neighbours and 30 with 4 give
// 150 bonds over 40 atoms, a mean of 3.75.
void CoordNumWidget::show_means() {
  mean_label->clear();
  double atoms = 0, bonds = 0;
  for (std::size_t c = 0; c < x.size(); ++c) atoms += y[c], bonds += x[c] * y[c];
  // Without atoms there is no mean to form; the label stays blank and the division by zero is
  // avoided.
  if (atoms == 0) return;
  const std::string element = element_combo->currentText().toStdString();
  std::string text = fmt::format("Mean coordination number of {}: {:.2f}", element, bonds / atoms);
  if (pair_means_) {
    const auto& names = pair_means_->elements;
    // Looked up by name, because the pair means have an element list of their own whose order need
    // not be that of the combo box. An element missing there just gets no partner list.
    const auto a = std::find(names.begin(), names.end(), element);
    if (a != names.end()) {
      std::vector<std::string> partners;
      const auto& row = pair_means_->mean[static_cast<std::size_t>(a - names.begin())];
      // Columns follow the same element order as the rows, so names[b] is the partner. Partners
      // with a mean of zero are left out, and if none remain the parentheses are dropped too.
      for (std::size_t b = 0; b < row.size(); ++b)
        if (row[b] > 0) partners.push_back(fmt::format("{}-{} {:.2f}", element, names[b], row[b]));
      if (!partners.empty()) text += fmt::format(" ({})", fmt::join(partners, ", "));
    }
  }
  mean_label->setText(QString::fromStdString(text));
}

void CoordNumWidget::auto_scale() {
  if (y.empty()) return;
  const double largest = *std::max_element(y.begin(), y.end());
  if (largest == 0) return;
  const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
  // One unit is added on either side to make room for the outer bars: numbers from 3 to 4 give a
  // range of 2 to 5. The lower end stops at 0, so a lowest number of 0 doesn't give -1.
  range_fields->set_x(format("{:3d}", static_cast<long long>(std::max(0.0, *xmin - 1))),
                      format("{:3d}", static_cast<long long>(*xmax + 1)));
  // The cast cuts off the fraction: a largest count of 25 gives 27.5 and so a limit of 27.
  range_fields->set_y(format("{:5d}", 0), format("{:5d}", static_cast<long long>(1.1 * largest)));
}

void CoordNumWidget::draw() {
  plot->clear();
  // Empty data stands for both no result and no element, so this method can be called without a
  // session. That is also why settings_results is checked again further down.
  if (y.empty()) {
    plot->show_message("No Bonds!", 24);
    plot->draw();
    return;
  }
  // The coordination numbers are one apart, so a width of 0.8 leaves a gap between neighbouring
  // bars.
  plot->add_bars(x, y, 0.8, curve_color(0), 1.0, element_combo->currentText());
  plot->set_x_label("Coordination Number");
  plot->set_y_label("Counts");
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  if (settings_results) dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

void CoordNumWidget::save_image() {
  if (!settings_results || !settings_results->coord_num) return;
  plot->save_image_dialog("./coord_num_hist.png");
}

void CoordNumWidget::export_data() {
  if (!settings_results || !settings_results->coord_num) return;
  export_text_dialog(this, "Save Data", "./coord_num_hist.txt", [this](const QString& path) { write_data(path); });
}

// Dereferences settings_results and coord_num unchecked; export_data makes sure of both before it
// opens the dialog. Missing bond lengths are passed on as null and appear as "{}" in the header.
void CoordNumWidget::write_data(const QString& path) const {
  const auto& sr = *settings_results;
  const core::BondLengths* lengths = sr.atoms && sr.atoms->bond_lengths ? &*sr.atoms->bond_lengths : nullptr;
  computation::write_plot_export(path.toStdString(),
                  coordination_export_text(*sr.coord_num, sr.display_name(), bond_length_text(lengths)));
}

}  // namespace vitrel::gui
