/*
 * Computes bond-angle histograms for the current session and plots one triplet at a time.
 * on_calculate runs the analysis in the background, for one structure or averaged over frames, and
 * ends in show_result, which update_status also uses for a result that already exists. From there
 * set_data derives x, y and the axis ranges from the stored histogram, and draw puts them on the
 * plot. A change of triplet, sine option or result therefore needs set_data before draw, while a
 * change of range needs draw alone. The text export bypasses x and y and writes the stored
 * histogram.
 */
#include "gui/plots/pages/angle_widget.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computation/bond_angles.hpp"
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
  // In a dialog, an auto-default button could be pressed by Return typed in a text field, on top
  // of the field's own action.
  b->setAutoDefault(false);
  return b;
}

QString six(double v) { return QString::fromStdString(fmt::format("{:6.2f}", v)); }

}  // namespace

AngleWidget::AngleWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      triplet_combo(new QComboBox(this)), bins_edit(new QLineEdit("50", this)),
      sine_check(new QCheckBox("Sine normalize", this)), range_fields(new RangeFields(this)),
      auto_button(button("Auto", this)), calculate_button(button("Calculate and Plot", this)),
      save_image_button(button("Save Image", this)), export_data_button(button("Export Data", this)) {
  setEnabled(true);
  sine_check->setChecked(true);
  bins_edit->setMaximumWidth(70);
  triplet_combo->setToolTip("The bond angle drawn: the middle element is the vertex atom");
  bins_edit->setToolTip("Number of bins over 0 ... 180 degrees (a whole number > 0)");
  dataset_label->setAlignment(Qt::AlignCenter);
  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Atom triplet:", this));
  choice_row->addWidget(triplet_combo);
  choice_row->addWidget(new QLabel("#bins:", this));
  choice_row->addWidget(bins_edit);
  choice_row->addWidget(sine_check);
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
  layout->addLayout(choice_row);
  layout->addLayout(range_row);

  // activated fires only for a choice made by the user, so refilling the combo box from code
  // doesn't start a redraw here.
  connect(triplet_combo, &QComboBox::activated, this, [this] {
    set_data();
    draw();
  });
  // toggled also fires for setChecked; the initial setChecked(true) stands before this connection,
  // so it draws nothing.
  connect(sine_check, &QCheckBox::toggled, this, [this] {
    set_data();
    draw();
  });
  connect(bins_edit, &QLineEdit::returnPressed, this, [this] { on_calculate(); });
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { auto_scale(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Only draw is called: set_data would overwrite the range that was just typed.
  connect(range_fields, &RangeFields::return_pressed, this, [this] { draw(); });
  range_fields->set_x_unit("degrees");
  // Runs last because it touches nearly all the widgets created above and sets the starting state
  // without data.
  refresh_data_gui();
}

void AngleWidget::report(const QString& text) {
  msg::log(text.toStdString(), msg::LEVEL_ERROR);
  QMessageBox::warning(this, "Bond angles", text);
}

// The calculate button ignores with_data: it needs only atoms, since calculating is how a session
// without a histogram gets one. settings_results must be up to date before this call.
void AngleWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{triplet_combo, bins_edit, sine_check, range_fields, auto_button,
                                                     save_image_button, export_data_button})
    w->setEnabled(with_data);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

void AngleWidget::empty_axes() {
  x.clear();
  y.clear();
  triplet_combo->clear();
  range_fields->set_x("0", "180");
  range_fields->set_y("0", "1");
  plot->clear();
  plot->set_x_limits(0, 180);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void AngleWidget::refresh_data_gui() {
  // Cleared before set_controls_enabled, which reads it to decide on the calculate button.
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_axes();
  set_controls_enabled(false);
}

// Called with a session to display. show_result works on settings_results and not on sr, so the
// pointer has to be settled before anything is shown. A session without a histogram gets empty
// axes, but can still be calculated if it has atoms.
void AngleWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr)
    keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.bond_angle) {
    // The field takes over the bin number of the stored result, so that it matches the histogram
    // on screen.
    bins_edit->setText(QString::number(sr.bond_angle->nth));
    show_result();
    return;
  }
  empty_axes();
  set_controls_enabled(false);
}

// Requires settings_results with a bond_angle; the callers make sure of that. Rebuilds the triplet
// list, selects the first triplet and draws it.
void AngleWidget::show_result() {
  const auto& ba = *settings_results->bond_angle;
  {
    // The box is emptied and refilled step by step; blocked signals keep listeners from seeing the
    // states in between. The block ends before set_data reads the new index.
    const QSignalBlocker block(triplet_combo);
    triplet_combo->clear();
    for (const auto& t : ba.trios) triplet_combo->addItem(QString::fromStdString(t));
    triplet_combo->setCurrentIndex(ba.trios.empty() ? -1 : 0);
  }
  set_controls_enabled(!ba.trios.empty());
  // Stays editable even without triplets, when set_controls_enabled has just disabled it, so
  // another bin number can still be entered and calculated with Return.
  bins_edit->setEnabled(true);
  set_data();
  draw();
}

// Checks the input, computes, saves if the session has a file, then shows the result. Each failure
// before the result exists returns false without touching the plot; a failed save is only logged.
bool AngleWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  bool ok = false;
  // toInt clears ok for an empty text, for "12.5" and for numbers too large for an int; " 50 "
  // passes because of the trimming. Zero and negative numbers parse well and are caught by the
  // range check.
  const int nth = bins_edit->text().trimmed().toInt(&ok);
  if (!ok || nth < 1) {
    report(QString("#bins must be a positive integer, not \"%1\".").arg(bins_edit->text()));
    return false;
  }
  try {
    auto& session = *settings_results;
    if (main_window && main_window->file_tab() && main_window->file_tab()->average_over_frames()) {
      if (!average_over_frames_in_background<core::StoredBondAngle, core::StoredBondAngleFrames>(
              this, session, "Bond angles", fmt::format("bond_angle bins {}", nth),
              [nth](const core::Atoms& atoms, util::Progress& progress) {
                // Each frame is computed in a session of its own with its own copy of the atoms,
                // so the session on display isn't changed by single frames. nth is captured by
                // value for the same number of bins in each frame.
                pipeline::Session frame;
                frame.atoms = std::make_shared<core::Atoms>(atoms);
                return pipeline::calculate_bond_angle(frame, nth, false, progress);
              },
              pipeline::average_bond_angles))
        return false;
      show_result();
      return true;
    }
    // The lambda refers to locals of this method and stores its result in the session, which is
    // read right after the call. A false return means there is no new result to show.
    if (!run_in_background(this, "Bond angles", [&](util::Progress& progress) {
          pipeline::calculate_bond_angle(session, nth, false, progress);
        }))
      return false;
  } catch (const std::exception& e) {
    report(QString("Bond angles cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  const auto& ba = *settings_results->bond_angle;
  msg::log(std::string("Calculating bond angle histogram has completed.<br>") +
               (ba.trios.empty() ? "There is no triplet! Check the bond setting."
                                 : fmt::format("Extracted atom triplets: {}", fmt::join(ba.trios, ", "))),
           msg::LEVEL_INFO);
  // Only a session that came with a file path is written back. The histogram is already in memory,
  // so a save that throws is logged and the plot is still updated.
  if (settings_results->filepath) {
    try {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file", [&](util::Progress&) { session.save_bond_angle(); });
      announce_stored("bond_angle");
    } catch (const std::exception& e) {
      msg::log(fmt::format("The bond angles could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

// Derives x and y for the selected triplet. Both are emptied first, so any early return leaves
// them empty, which draw takes as "no triplet".
void AngleWidget::set_data() {
  x.clear();
  y.clear();
  if (!settings_results || !settings_results->bond_angle) return;
  const auto& ba = *settings_results->bond_angle;
  const int t = triplet_combo->currentIndex();
  if (t < 0 || static_cast<std::size_t>(t) >= ba.trios.size()) return;
  x = ba.cth;
  double sum = 0;
  for (std::size_t k = 0; k < ba.cth.size(); ++k) sum += ba.ncth(static_cast<std::size_t>(t), k);
  for (std::size_t k = 0; k < ba.cth.size(); ++k) {
    // Counts become fractions of the triplet's total: 1 and 3 give 0.25 and 0.75. A triplet with
    // no counts gives zeros instead of a division by zero.
    double value = sum == 0 ? 0.0 : ba.ncth(static_cast<std::size_t>(t), k) / sum;
    if (sine_check->isChecked())
      value = computation::sine_corrected(value, static_cast<int>(k), static_cast<int>(ba.cth.size()) - 1);
    y.push_back(value);
  }
  const double largest = y.empty() ? 0.0 : *std::max_element(y.begin(), y.end());
  range_fields->set_x(six(0), six(180));
  // Ten percent of headroom above the highest point: a maximum of 0.30 gives an upper limit of
  // 0.33. This replaces any range typed before.
  range_fields->set_y(six(0), six(1.1 * largest));
}

void AngleWidget::auto_scale() {
  if (y.empty()) return;
  const double largest = *std::max_element(y.begin(), y.end());
  // An all-zero curve would give a y range of no height, so the fields keep what they hold.
  if (largest == 0) return;
  range_fields->set_x(six(0), six(180));
  range_fields->set_y(six(0), six(1.1 * largest));
  draw();
}

void AngleWidget::draw() {
  // Returns before clearing, so without a result the axes stay as empty_axes left them.
  if (!settings_results || !settings_results->bond_angle) return;
  plot->clear();
  if (y.empty()) {
    plot->show_message("No triplet!", 24);
    plot->draw();
    return;
  }
  plot->set_grid(true);
  plot->add_line(x, y, curve_color(0), triplet_combo->currentText());
  plot->set_x_label("Angle (degrees)");
  plot->set_y_label(sine_check->isChecked() ? "Intensity / solid angle" : "Intensity");
  // The limits come from the text fields, so a typed range holds through redraws until set_data or
  // auto_scale replaces it.
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

void AngleWidget::save_image() {
  if (!settings_results || !settings_results->bond_angle) return;
  plot->save_image_dialog("./bond_angle_hist.png");
}

void AngleWidget::export_data() {
  if (!settings_results || !settings_results->bond_angle) return;
  export_text_dialog(this, "Save Data", "./bond_angle_hist.txt", [this](const QString& path) { write_data(path); });
}

// Requires settings_results with a bond_angle, which export_data checks before it opens the
// dialog. All triplets are written, not just the one on screen.
void AngleWidget::write_data(const QString& path) const {
  const auto& sr = *settings_results;
  const core::BondLengths* lengths = sr.atoms && sr.atoms->bond_lengths ? &*sr.atoms->bond_lengths : nullptr;
  computation::write_plot_export(path.toStdString(),
                                 bond_angle_export_text(*sr.bond_angle, sr.display_name(), bond_length_text(lengths)));
}

}  // namespace vitrel::gui
