/*
 * Draws grouped bars of the Q^n fractions of one network former, one bar per structure at each n.
 * Building fills the former selector from all plotted structures and then computes the overlay for
 * the current former; choosing another former repeats only that second step. The overlay is kept
 * in `data`, whose rows follow the order of `structures`.
 */
#include "gui/dialogs/comparison/diff_network_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>

#include <algorithm>

#include "gui/plots/plot_widget.hpp"

namespace vitrel::gui::dialogs::diff {

NetworkWidget::NetworkWidget(QWidget* parent) : DiffGraphWidget(parent), former_combo(control(new QComboBox(this))) {
  add_labelled("Former:", former_combo);
  control_row->addStretch();
  connect(former_combo, &QComboBox::activated, this, [this] { on_former(); });
}

bool NetworkWidget::has_results(const CompSettingResult& sr) const {
  // build() and on_former() dereference the stored network unchecked and rely on this test having
  // passed.
  const auto& network = sr.analyses.get<core::StoredNetwork>();
  return network && !network->formers.empty();
}

bool NetworkWidget::build() {
  std::vector<std::vector<std::string>> lists;
  for (const auto& sr : structures) lists.push_back(sr->analyses.get<core::StoredNetwork>()->formers);
  former_combo->clear();
  for (const auto& f : union_of(lists)) former_combo->addItem(QString::fromStdString(f));
  on_former();
  return true;
}

void NetworkWidget::on_former() {
  std::vector<const core::NetworkGroup*> groups;
  for (const auto& sr : structures) groups.push_back(&*sr->analyses.get<core::StoredNetwork>());
  data = q_speciation_overlay(groups, former_combo->currentText().toStdString());
  draw();
}

void NetworkWidget::draw() {
  plot->clear();
  const std::size_t n = structures.size();
  // With two structures the bars sit at n - 0.2 and n + 0.2, each 0.2 wide; a single one sits on
  // n, 0.4 wide.
  const auto offsets = bar_offsets(n, 0.2);
  for (std::size_t s = 0; s < n; ++s) {
    std::vector<double> x = data.x;
    for (double& v : x) v += offsets[s];
    plot->add_bars(x, data.rows[s], 0.4 / std::max<std::size_t>(n, 1), curve_color(s), 1.0, name_of(*structures[s]));
  }
  // At least five places are shown: three values of n give -0.5 to 4.5, seven give -0.5 to 6.5.
  plot->set_x_limits(-0.5, static_cast<double>(std::max<std::size_t>(data.x.size(), 5)) - 0.5);
  plot->set_y_limits(0, 1.05);
  plot->set_x_label(QString("n of Q^n of %1 (bridging anions per former)").arg(former_combo->currentText()));
  plot->set_y_label("Fraction of formers");
  plot->show_legend(true);
  plot->draw();
}

}  // namespace vitrel::gui::dialogs::diff
