/*
 * Overlays the pore-size distributions of the compared structures on one diameter axis. build()
 * collects the stored pores, turns them into `data` and hands over to on_auto(), which scales the
 * range fields and draws. draw() reads both `data` and those fields, whereas Return in a field
 * reapplies the limits to the curves already drawn.
 */
#include "gui/dialogs/comparison/diff_pore_size_widget.hpp"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

PoreSizeWidget::PoreSizeWidget(QWidget* parent)
    : DiffGraphWidget(parent), range_fields(control(new RangeFields(this))), auto_button(control(button("Auto"))) {
  control_row->addWidget(range_fields);
  control_row->addWidget(auto_button);
  control_row->addStretch();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "1");
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] {
    if (plot->apply_limits(*range_fields)) plot->draw();
  });
}

bool PoreSizeWidget::has_results(const CompSettingResult& sr) const {
  return sr.analyses.get<core::StoredPores>().has_value();
}

bool PoreSizeWidget::build() {
  std::vector<const core::PoresGroup*> groups;
  // Dereferenced without a test: build() relies on has_results() having been true for the
  // structure.
  for (const auto& sr : structures) groups.push_back(&*sr->analyses.get<core::StoredPores>());
  data = pore_size_overlay(groups);
  on_auto();
  return true;
}

void PoreSizeWidget::on_auto() {
  double top = 0;
  for (const auto& row : data.rows)
    for (const double v : row) top = std::max(top, v);
  // Without a positive value the fields keep their earlier limits.
  if (top > 0) {
    // The first x is added to the last, so the right margin equals the gap between 0 and the first
    // point: 0.1 and 9.9 give 10.00.
    range_fields->set_x(fixed("{:.2f}", 0.0), fixed("{:.2f}", data.x.back() + data.x.front()));
    range_fields->set_y(fixed("{:2.3f}", 0.0), fixed("{:2.3f}", 1.1 * top));
  }
  draw();
}

void PoreSizeWidget::draw() {
  plot->clear();
  if (data.x.empty()) {
    plot->show_message("No free space!", 20);
    plot->draw();
    return;
  }
  for (std::size_t s = 0; s < structures.size(); ++s)
    plot->add_line(data.x, data.rows[s], curve_color(s), name_of(*structures[s]));
  plot->apply_limits(*range_fields);
  plot->set_x_label("Pore diameter (A)");
  plot->set_y_label("Fraction of free volume");
  plot->show_legend(true);
  plot->draw();
}

}  // namespace vitrel::gui::dialogs::diff
