/*
 * Shows the coordination-number distribution of one element as groups of bars, one bar per
 * structure at each number. The work is chained: build() fills the element list, on_element()
 * recomputes `data`, on_auto() derives the ranges from it and draw() paints. Each step relies on
 * the one before, so a new element has to enter at on_element(). The "Auto" button enters at
 * on_auto(), because the ranges can be restored without recomputing.
 */
#include "gui/dialogs/comparison/diff_coord_num_widget.hpp"

#include <QHBoxLayout>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

CoordNumWidget::CoordNumWidget(QWidget* parent)
    : DiffGraphWidget(parent), element_combo(control(new QComboBox(this))),
      range_fields(control(new RangeFields(this))), auto_button(control(button("Auto"))) {
  add_labelled("Element:", element_combo);
  control_row->addWidget(range_fields);
  control_row->addWidget(auto_button);
  control_row->addStretch();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "1");
  connect(element_combo, &QComboBox::activated, this, [this] { on_element(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] {
    if (plot->apply_limits(*range_fields)) plot->draw();
  });
}

bool CoordNumWidget::has_results(const CompSettingResult& sr) const {
  return sr.coord_num && !sr.coord_num->elements.empty();
}

bool CoordNumWidget::build() {
  std::vector<std::vector<std::string>> lists;
  for (const auto& sr : structures) lists.push_back(sr->coord_num->elements);
  element_combo->clear();
  for (const auto& e : union_of(lists)) element_combo->addItem(QString::fromStdString(e));
  // Filling the box from code emits no activated signal, so the chain is started by hand.
  on_element();
  return true;
}

void CoordNumWidget::on_element() {
  std::vector<const core::CoordinationNumberGroup*> groups;
  for (const auto& sr : structures) groups.push_back(&*sr->coord_num);
  data = coordination_overlay(groups, element_combo->currentText().toStdString());
  on_auto();
}

void CoordNumWidget::on_auto() {
  double top = 0;
  for (const auto& row : data.rows)
    for (const double v : row) top = std::max(top, v);
  // Without bonds the fields keep their ranges. The test also protects front() and back() below,
  // as `data` has neither rows nor positions before the first build.
  if (top > 0) {
    // One unit of room beyond the numbers, but never below zero: positions 0 to 6 give 0 and 7.
    const int low = std::max(0, static_cast<int>(data.x.front()) - 1), high = static_cast<int>(data.x.back()) + 1;
    range_fields->set_x(fixed_int("{:3d}", low), fixed_int("{:3d}", high));
    range_fields->set_y(fixed("{:2.3f}", 0.0), fixed("{:2.3f}", 1.1 * top));
  }
  draw();
}

void CoordNumWidget::draw() {
  plot->clear();
  bool any = false;
  for (const auto& row : data.rows)
    for (const double v : row) any = any || v != 0;
  // Also reached when there are no rows at all; returning here skips the bars, limits and labels.
  if (!any) {
    plot->show_message("No Bonds!", 20);
    plot->draw();
    return;
  }
  const std::size_t n = structures.size();
  // The bars of a group do not overlap, since their width 0.2 / n is less than their spacing 0.22
  // / (n - 1). Two structures get bars 0.1 wide centred at -0.11 and 0.11 from the number.
  const auto offsets = bar_offsets(n, 0.11);
  for (std::size_t s = 0; s < n; ++s) {
    // A copy is shifted, because data.x must keep the whole numbers for on_auto() and the next
    // draw().
    std::vector<double> x = data.x;
    for (double& v : x) v += offsets[s];
    plot->add_bars(x, data.rows[s], 0.2 / n, curve_color(s), 1.0, name_of(*structures[s]));
  }
  plot->apply_limits(*range_fields);
  plot->set_x_label(QString("Coordination Number of %1 atom").arg(element_combo->currentText()));
  plot->set_y_label("Probability");
  plot->show_legend(true);
  plot->draw();
}

}  // namespace vitrel::gui::dialogs::diff
