/*
 * Overlays the bond-angle distributions of the structures for one chosen triplet. build() fills
 * the triplet list and hands over to on_auto(), which recomputes `data`, writes fresh limits into
 * the range fields and calls draw(). draw() calculates nothing: it relies on `data` having one row
 * per structure, in the order of `structures`. Return in the range fields takes a shorter path
 * that changes the limits and leaves the curves alone.
 */
#include "gui/dialogs/comparison/diff_bond_angle_widget.hpp"

#include <QHBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

BondAngleWidget::BondAngleWidget(QWidget* parent)
    : DiffGraphWidget(parent), triplet_combo(control(new QComboBox(this))),
      sine_check(control(new QCheckBox("Sine normalize", this))), range_fields(control(new RangeFields(this))),
      auto_button(control(button("Auto"))) {
  // Set before toggled is connected, so the constructor does not start a calculation.
  sine_check->setChecked(true);
  add_labelled("Atom triplet:", triplet_combo);
  control_row->addWidget(sine_check);
  control_row->addWidget(range_fields);
  control_row->addWidget(auto_button);
  control_row->addStretch();
  range_fields->set_x("0", "180");
  range_fields->set_y("0", "1");
  connect(triplet_combo, &QComboBox::activated, this, [this] { on_auto(); });
  connect(sine_check, &QCheckBox::toggled, this, [this] { on_auto(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] {
    if (plot->apply_limits(*range_fields)) plot->draw();
  });
}

// A record without any trios counts as no result, since it would add nothing to the triplet list.
bool BondAngleWidget::has_results(const CompSettingResult& sr) const {
  return sr.bond_angle && !sr.bond_angle->trios.empty();
}

bool BondAngleWidget::build() {
  // bond_angle_overlay() takes the angles from the first structure and matches the others by bin
  // index alone, so differing bins would put values at wrong angles. The dereferences need
  // structures that pass has_results().
  for (const auto& sr : structures)
    if (sr->bond_angle->nth != structures.front()->bond_angle->nth ||
        sr->bond_angle->cth.size() != structures.front()->bond_angle->cth.size()) {
      warn("The number of histogram bins must be the same!");
      return false;
    }
  std::vector<std::vector<std::string>> lists;
  for (const auto& sr : structures) lists.push_back(sr->bond_angle->trios);
  triplet_combo->clear();
  for (const auto& t : union_of(lists)) triplet_combo->addItem(QString::fromStdString(t));
  // Filling the box from code does not emit activated, so the first calculation has to be started
  // here.
  on_auto();
  return true;
}

void BondAngleWidget::on_auto() {
  // The controls can fire while there are no structures to compare.
  if (structures.empty()) return;
  std::vector<const core::BondAngleGroup*> groups;
  for (const auto& sr : structures) groups.push_back(&*sr->bond_angle);
  data = bond_angle_overlay(groups, triplet_combo->currentText().toStdString(), sine_check->isChecked());
  double top = 0;
  for (const auto& row : data.rows)
    for (const double v : row) top = std::max(top, v);
  range_fields->set_x(fixed("{:6.2f}", 0), fixed("{:6.2f}", 180));
  // A tenth of headroom above the highest point of all curves: a peak of 0.5 gives a limit of
  // 0.55.
  range_fields->set_y(fixed("{:6.2f}", 0), fixed("{:6.2f}", 1.1 * top));
  draw();
}

void BondAngleWidget::draw() {
  plot->clear();
  if (triplet_combo->count() == 0) {
    plot->show_message("No triplet!", 20);
    plot->draw();
    return;
  }
  for (std::size_t s = 0; s < structures.size(); ++s)
    plot->add_line(data.x, data.rows[s], curve_color(s), name_of(*structures[s]));
  plot->apply_limits(*range_fields);
  plot->set_x_label(QString("Angle of triplet %1 (Degree)").arg(triplet_combo->currentText()));
  plot->set_y_label(sine_check->isChecked() ? "Probability / solid angle" : "Probability");
  plot->show_legend(true);
  plot->draw();
}

}  // namespace vitrel::gui::dialogs::diff
