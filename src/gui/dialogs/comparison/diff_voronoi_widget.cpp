/*
 * Compares the Voronoi volumes of one element's atoms between structures as histograms with common
 * bins. build() fills the element list with the union of the structures' elements and calls
 * draw(), which gathers the volumes and bins them anew at each change of element or bin count.
 * draw() returns false when there are no structures or the bin count is not a positive whole
 * number, and build() passes that on.
 */
#include "gui/dialogs/comparison/diff_voronoi_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <algorithm>

#include "core/atoms.hpp"
#include "gui/plots/pages/voronoi_widget.hpp"
#include "gui/plots/plot_widget.hpp"

namespace vitrel::gui::dialogs::diff {

// The initial bin count comes from the plot page's widget of the same name; gui:: is needed
// because the bare name means this class here.
VoronoiWidget::VoronoiWidget(QWidget* parent)
    : DiffGraphWidget(parent), element_combo(control(new QComboBox(this))),
      bins_edit(control(new QLineEdit(QString::number(gui::VoronoiWidget::INIT_NBINS), this))) {
  bins_edit->setMaximumWidth(60);
  add_labelled("Element:", element_combo);
  add_labelled("#bins:", bins_edit);
  control_row->addStretch();
  connect(element_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(bins_edit, &QLineEdit::returnPressed, this, [this] { draw(); });
}

bool VoronoiWidget::has_results(const CompSettingResult& sr) const {
  const auto& voronoi = sr.analyses.get<core::StoredVoronoi>();
  // One volume per atom is required, since draw() selects volumes by the atoms' elements.
  return voronoi && sr.atoms && voronoi->volumes.size() == static_cast<std::size_t>(sr.atoms->number);
}

bool VoronoiWidget::build() {
  std::vector<std::vector<std::string>> lists;
  for (const auto& sr : structures) lists.push_back(sr->atoms->symbols);
  element_combo->clear();
  for (const auto& e : union_of(lists)) element_combo->addItem(QString::fromStdString(e));
  return draw();
}

bool VoronoiWidget::draw() {
  if (structures.empty()) return false;
  bool ok = false;
  const int bins = bins_edit->text().trimmed().toInt(&ok);
  if (!ok || bins < 1) {
    warn(QString("The number of bins must be a positive whole number: %1").arg(bins_edit->text()));
    return false;
  }
  const std::string element = element_combo->currentText().toStdString();
  std::vector<std::vector<double>> values;
  for (const auto& sr : structures)
    values.push_back(volumes_of_element(*sr->analyses.get<core::StoredVoronoi>(), sr->atoms->elements, element));
  data = common_range_histograms(values, bins, false);
  plot->clear();
  double top = 0;
  for (std::size_t s = 0; s < structures.size(); ++s) {
    // Steps through the bin centres, so that several structures stay readable.
    std::vector<double> x = data.overlay.x;
    // Moves x from the left edge of each bin to its centre; edges 10, 12 and 14 with width 2
    // become 11, 13 and 15.
    for (double& v : x) v += 0.5 * data.bin_width;
    plot->add_line(x, data.overlay.rows[s], curve_color(s), name_of(*structures[s]));
    for (const double v : data.overlay.rows[s]) top = std::max(top, v);
  }
  // The limits use the unshifted edges and add one width for the last bin, so those same bins span
  // 10 to 16.
  if (!data.overlay.x.empty())
    plot->set_x_limits(data.overlay.x.front(), data.overlay.x.back() + data.bin_width);
  plot->set_y_limits(0, top > 0 ? 1.1 * top : 1.0);
  plot->set_x_label(QString("Voronoi volume of %1 atoms (Å³)").arg(element_combo->currentText()));
  plot->set_y_label("Probability");
  plot->show_legend(true);
  plot->draw();
  return true;
}

}  // namespace vitrel::gui::dialogs::diff
