/*
 * Plots how often each q-value occurs for one centre and corner pair of a tetrahedra result, and
 * exports the plot or its numbers. Control runs in a chain: calculate() takes over the bin count,
 * choose() builds the histogram of one pair, on_auto() fits the axis fields to it and draw()
 * paints. Each entry point joins the chain at its own stage and runs it to the end. The histogram,
 * the bin count and the chosen index are shared state, so draw() and write_data() show what the
 * last choose() left.
 */
#include "gui/dialogs/tetrahedral_dialog.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "computation/histogram.hpp"
#include "computation/plot_export.hpp"
#include "core/errors.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs {

namespace {

// Two decimals, padded with blanks to five characters: 1 becomes " 1.00".
QString five(double v) { return QString::fromStdString(fmt::format("{:5.2f}", v)); }

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Keeps Enter in a range field from also pressing a button of the dialog.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

QHistogram q_histogram(const std::vector<double>& q, int bins) {
  // The range is fixed at 0 to 1 whatever the data, so histograms of different pairs share the
  // same bins.
  const auto range = computation::histogram_range(0.0, 1.0, bins);
  QHistogram h;
  h.centres = range.centres();
  for (const double c : computation::histogram_counts(q, range)) h.counts.push_back(static_cast<long long>(c));
  return h;
}

TetrahedralDialog::TetrahedralDialog(QWidget* parent, core::TetrahedraGroup result_, const std::string& name_)
    : QDialog(parent), result(std::move(result_)), name(name_), plot(new PlotWidget(this)),
      dataset_label(new QLabel(QString::fromStdString(name_), this)), number_combo(new QComboBox(this)),
      bins_box(new QSpinBox(this)), range_fields(new RangeFields(this, "Plot X range:", "Y:")),
      auto_button(button("Auto", this)), calculate_button(button("Calculate and Plot", this)),
      save_image_button(button("Save Image", this)), export_data_button(button("Export Data", this)),
      close_button(button("Close", this)) {
  setWindowTitle("Tetrahedral Order (q-value)");
  setModal(true);
  bins_box->setRange(20, 1000);
  bins_box->setValue(100);
  range_fields->set_x("0", "1");
  range_fields->set_y("0", "15");
  dataset_label->setAlignment(Qt::AlignCenter);

  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("No :", this));
  choice_row->addWidget(number_combo);
  choice_row->addWidget(new QLabel("#bins:", this));
  choice_row->addWidget(bins_box);
  choice_row->addStretch();
  choice_row->addWidget(calculate_button);
  auto* range_row = new QHBoxLayout;
  range_row->addWidget(range_fields);
  range_row->addWidget(auto_button);
  range_row->addStretch();
  auto* button_row = new QHBoxLayout;
  button_row->addStretch();
  button_row->addWidget(save_image_button);
  button_row->addWidget(export_data_button);
  button_row->addWidget(close_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  layout->addLayout(choice_row);
  layout->addLayout(range_row);
  layout->addLayout(button_row);
  resize(640, 520);

  // activated is emitted for a choice by the user, not for an index set in code, so calculate()
  // has to call choose() itself.
  connect(number_combo, &QComboBox::activated, this, [this](int index) { choose(index); });
  connect(calculate_button, &QPushButton::clicked, this, [this] { calculate(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  connect(range_fields, &RangeFields::return_pressed, this, [this] { on_range_return(); });
  // Comes last because it reads the spin box and writes the combo box and range fields set up
  // above.
  calculate();
}

void TetrahedralDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The zero timer defers the drawing until control is back in the event loop, after the show
  // event has been handled.
  QTimer::singleShot(0, this, [this] { draw(); });
}

void TetrahedralDialog::calculate() {
  // The spin box takes effect here alone; turning it changes nothing in the plot until the button
  // is pressed.
  bins = bins_box->value();
  {
    // Clearing and refilling moves the current index; the blocker keeps those steps from being
    // signalled, and one choose() follows when the list is complete.
    const QSignalBlocker block(number_combo);
    number_combo->clear();
    for (std::size_t i = 0; i < result.list_cc_dist.size(); ++i) number_combo->addItem(QString::number(i + 1));
    number_combo->setCurrentIndex(result.list_cc_dist.empty() ? -1 : 0);
  }
  // Each recalculation returns to the first pair, in step with the index set in the combo box.
  choose(0);
}

void TetrahedralDialog::choose(int index) {
  chosen = index;
  const std::vector<double> none;
  // An index outside the list, as when the result holds no pairs, gives a histogram of no values
  // instead of an invalid access. The sign is tested first because a negative index would turn
  // into a huge one in the cast.
  const auto& q = index >= 0 && static_cast<std::size_t>(index) < result.list_q.size() ? result.list_q[index] : none;
  histogram = q_histogram(q, bins);
  on_auto();
}

void TetrahedralDialog::on_auto() {
  const long long largest = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
  range_fields->set_x(five(0), five(1));
  // Leaves five percent of space above the tallest bar: a largest count of 40 gives an upper limit
  // of 42.00.
  range_fields->set_y(five(0), five(1.05 * static_cast<double>(largest)));
  draw();
}

void TetrahedralDialog::on_range_return() {
  const auto limits = range_fields->limits();
  // Fields that give no limits leave the plot and the typed text as they are.
  if (!limits) return;
  // The limits are written back rounded before drawing, and draw() reads the fields, so the plot
  // uses what is shown: 0.256 typed becomes 0.26 in both.
  range_fields->set_x(five((*limits)[0]), five((*limits)[1]));
  range_fields->set_y(five((*limits)[2]), five((*limits)[3]));
  draw();
}

std::string TetrahedralDialog::legend() const {
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= result.list_cc_dist.size()) return "";
  const auto& cc = result.list_cc_dist[chosen];
  // Centre Si with corner O gives "Si-O4".
  return cc.center + "-" + cc.corner + "4";
}

void TetrahedralDialog::draw() {
  plot->clear();
  std::vector<double> counts(histogram.counts.begin(), histogram.counts.end());
  // A bar takes nine tenths of its bin, which leaves a gap between neighbours: 100 bins are 0.01
  // wide and their bars 0.009. This fits because bins is still the number the histogram was built
  // with.
  plot->add_bars(histogram.centres, counts, 0.9 / bins, curve_color(0), 1.0, QString::fromStdString(legend()));
  plot->set_x_label("q-value (Tetrahedral order)");
  plot->set_y_label("Counts");
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  plot->draw();
}

void TetrahedralDialog::save_image() { plot->save_image_dialog("./Tetra_order_qval.png"); }

void TetrahedralDialog::export_data() {
  export_text_dialog(this, "Save Data", "./Tetra_order_qval.txt", [this](const QString& path) { write_data(path); });
}

void TetrahedralDialog::write_data(const QString& path) const {
  std::string centre, corner;
  // Without a valid choice both names stay empty and the header is written all the same.
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < result.list_cc_dist.size()) {
    centre = result.list_cc_dist[chosen].center;
    corner = result.list_cc_dist[chosen].corner;
  }
  std::string text = computation::plot_export_header("Histograms of tetrahedral order (q-value)", name,
                                                     {"Center atom: " + centre, "Corner atom: " + corner});
  text += "q-value, Counts\n";
  // Writes every bin, including those outside the plotted range. Centres and counts are read by
  // the same index, so they must have equal length. A centre of 0.005 is written as " 0.0050000",
  // and the count is right-aligned to ten characters.
  for (std::size_t k = 0; k < histogram.centres.size(); ++k)
    text += fmt::format("{:>10.7f}, {:>10d}\n", histogram.centres[k], histogram.counts[k]);
  computation::write_plot_export(path.toStdString(), text);
}

}  // namespace vitrel::gui::dialogs
