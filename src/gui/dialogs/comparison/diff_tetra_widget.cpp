/*
 * Compares histograms of tetrahedral q-values between structures, one centre-corner pair at a
 * time. build() computes the curves of all pairs and structures and lists the distinct pairs in
 * the combo. on_auto() then fits the range fields to the chosen pair and calls draw(), which picks
 * the matching curves out of `curves`. Choosing another pair redraws with the limits already in
 * the fields, without scaling them anew.
 */
#include "gui/dialogs/comparison/diff_tetra_widget.hpp"

#include <QHBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

TetrahedralOrderHistWidget::TetrahedralOrderHistWidget(QWidget* parent)
    : DiffGraphWidget(parent), bins_edit(control(new QLineEdit("50", this))),
      key_combo(control(new QComboBox(this))), range_fields(control(new RangeFields(this, "Plot X range:", "Y:"))),
      auto_button(control(button("Auto"))) {
  bins_edit->setMaximumWidth(60);
  add_labelled("#bins:", bins_edit);
  control_row->addWidget(key_combo);
  control_row->addWidget(range_fields);
  control_row->addWidget(auto_button);
  control_row->addStretch();
  range_fields->set_x("0", "1");
  range_fields->set_y("0", "1");
  connect(key_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] { on_return(); });
}

bool TetrahedralOrderHistWidget::has_results(const CompSettingResult& sr) const {
  return sr.tetrahedra && !sr.tetrahedra->list_q.empty();
}

bool TetrahedralOrderHistWidget::build() {
  bool ok = false;
  // The bin count goes into the histograms here and nowhere else, so an edited number takes effect
  // at the next build().
  const int bins = bins_edit->text().trimmed().toInt(&ok);
  if (!ok || bins < 1) {
    warn("The number of bins must be a positive whole number.");
    return false;
  }
  curves.clear();
  std::vector<std::string> keys;
  for (const auto& sr : structures) {
    const auto& t = *sr->tetrahedra;
    // The two lists are read in parallel, entry p of one belonging to entry p of the other; the
    // shorter one sets the end.
    for (std::size_t p = 0; p < t.list_q.size() && p < t.list_cc_dist.size(); ++p) {
      Curve curve;
      // Centre Si and corner O give "Si-O4". The same text is the combo entry, by which on_auto()
      // and draw() find the curve again.
      curve.key = t.list_cc_dist[p].center + "-" + t.list_cc_dist[p].corner + "4";
      curve.title = QString::fromStdString(curve.key) + "(" + name_of(*sr) + ")";
      curve.histogram = q_value_histogram(t.list_q[p], bins);
      // Keys keep the order in which they are first met, and a pair found in several structures is
      // listed once.
      if (std::find(keys.begin(), keys.end(), curve.key) == keys.end()) keys.push_back(curve.key);
      curves.push_back(std::move(curve));
    }
  }
  key_combo->clear();
  for (const auto& k : keys) key_combo->addItem(QString::fromStdString(k));
  // Must follow the filling of the combo, because on_auto() looks up curves by its current text.
  on_auto();
  return true;
}

void TetrahedralOrderHistWidget::on_auto() {
  double top = 0;
  for (const Curve& c : curves)
    if (c.key == key_combo->currentText().toStdString())
      for (const double v : c.histogram.rows.front()) top = std::max(top, v);
  range_fields->set_x(fixed("{:5.2f}", 0), fixed("{:5.2f}", 1));
  range_fields->set_y(fixed("{:5.2f}", 0), fixed("{:5.2f}", 1.05 * top));
  draw();
}

// Rewrites the fields with two decimals before applying them, so the plot uses the rounded limits
// that the user sees: 0.333 becomes 0.33. Limits that cannot be read leave fields and plot as they
// are.
void TetrahedralOrderHistWidget::on_return() {
  const auto limits = range_fields->limits();
  if (!limits) return;
  range_fields->set_x(fixed("{:5.2f}", (*limits)[0]), fixed("{:5.2f}", (*limits)[1]));
  range_fields->set_y(fixed("{:5.2f}", (*limits)[2]), fixed("{:5.2f}", (*limits)[3]));
  if (plot->apply_limits(*range_fields)) plot->draw();
}

void TetrahedralOrderHistWidget::draw() {
  plot->clear();
  const std::string key = key_combo->currentText().toStdString();
  // Counts the curves drawn, not the structures: if the first structure lacks this pair, the
  // second one gets the first colour.
  std::size_t colour = 0;
  for (const Curve& c : curves)
    if (c.key == key) plot->add_line(c.histogram.x, c.histogram.rows.front(), curve_color(colour++), c.title);
  plot->apply_limits(*range_fields);
  plot->set_x_label("q-value (Tetrahedral order)");
  plot->set_y_label("Probability");
  plot->show_legend(true);
  plot->draw();
}

}  // namespace vitrel::gui::dialogs::diff
