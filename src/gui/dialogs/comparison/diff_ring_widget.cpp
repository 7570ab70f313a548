/*
 * Draws ring statistics of several structures in one plot, either as grouped bars of ring sizes or
 * as histogram lines of a shape value. build() offers the ring types that all structures have and
 * then calls draw(), which recomputes `data` from the rings each time a control changes. The bin
 * and range fields are input for the shape histograms, but for sizes they are disabled and the
 * range shows what was found. Both build() and draw() report by their result whether a plot was
 * made.
 */
#include "gui/dialogs/comparison/diff_ring_widget.hpp"

#include <QHBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include <qcustomplot.h>

#include "computation/rings.hpp"
#include "computation/ring_summary.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

namespace {

using computation::RingType;
using computation::ring_types;
using computation::ring_type_name;

}  // namespace

RingHistogramWidget::RingHistogramWidget(QWidget* parent)
    : DiffGraphWidget(parent), type_combo(new QComboBox(this)), property_combo(new QComboBox(this)),
      bins_edit(new QLineEdit("50", this)), x_min_edit(new QLineEdit("0.0", this)),
      x_max_edit(new QLineEdit("1.0", this)) {
  property_combo->addItems({"Size", "Roundness", "Roughness"});
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit}) e->setMaximumWidth(60);
  add_labelled("Ring type", type_combo);
  add_labelled("Property", property_combo);
  add_labelled("#bins:", bins_edit);
  add_labelled("Plot X range:", x_min_edit);
  add_labelled("-", x_max_edit);
  control_row->addStretch();
  // The ring widget's controls start enabled; Size fixes the range.
  on_property();
  connect(type_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(property_combo, &QComboBox::activated, this, [this] {
    on_property();
    draw();
  });
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit})
    connect(e, &QLineEdit::returnPressed, this, [this] { draw(); });
}

QString RingHistogramWidget::image_name() const {
  return QString("./Ring_hist_%1_%2.png").arg(type_combo->currentText(), property_combo->currentText());
}

// Leaving Size puts the range back to 0 to 1, because draw() has overwritten these fields with
// ring sizes. Switching between the two shape properties resets the range as well.
void RingHistogramWidget::on_property() {
  const bool size = property_combo->currentText() == "Size";
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit}) e->setEnabled(!size);
  if (!size) {
    x_min_edit->setText("0.0");
    x_max_edit->setText("1.0");
  }
}

bool RingHistogramWidget::build() {
  const QString previous = type_combo->currentText();
  QStringList kinds;
  for (const RingType type : ring_types) {
    // One structure without this ring type is enough to leave it out, since draw() needs rings
    // from each of them.
    bool everywhere = true;
    for (const auto& sr : structures) everywhere = everywhere && sr->ring.of(type) != nullptr;
    if (everywhere) kinds << QString::fromStdString(ring_type_name(type));
  }
  if (kinds.isEmpty()) {
    warn("No ring type is present in every selected structure.");
    return false;
  }
  {
    // Refilling the list would otherwise send change signals while it is half built. The earlier
    // choice is restored if it is still offered; if not, the first type becomes current.
    const QSignalBlocker block(type_combo);
    type_combo->clear();
    type_combo->addItems(kinds);
    if (kinds.contains(previous)) type_combo->setCurrentText(previous);
  }
  return draw();
}

bool RingHistogramWidget::draw() {
  if (structures.empty()) return false;
  const QString property = property_combo->currentText();
  // The combo holds names, so the type is found by comparing them; GUTTMAN stands if no name
  // matches.
  RingType type = RingType::GUTTMAN;
  for (const RingType t : ring_types)
    if (QString::fromStdString(ring_type_name(t)) == type_combo->currentText()) type = t;
  std::vector<computation::RINGs*> drivers;
  for (const auto& sr : structures) {
    // A borrowed pointer: the rings stay owned by the structure's result, and `drivers` lives no
    // longer than this call.
    auto* d = sr->ring.of(type).get();
    if (!d) return false;
    drivers.push_back(d);
  }
  plot->clear();
  // Both properties start from a plain numeric ticker, whatever the axis carried before.
  plot->canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  const std::size_t n = drivers.size();
  double top = 0;
  if (property == "Size") {
    std::vector<std::vector<int>> sizes;
    for (auto* d : drivers) {
      sizes.emplace_back();
      for (const auto& r : d->rings) sizes.back().push_back(r.number());
    }
    data = ring_size_overlay(sizes);
    if (!data.x.empty()) {
      x_min_edit->setText(QString::number(data.x.front()));
      x_max_edit->setText(QString::number(data.x.back()));
    }
    // Bars of one ring size stand side by side: each structure's bars are shifted by its own
    // offset, and the width shrinks with the number of structures, 0.1 each for three.
    const auto offsets = bar_offsets(n, 0.2);
    for (std::size_t s = 0; s < n; ++s) {
      std::vector<double> x = data.x;
      for (double& v : x) v += offsets[s];
      plot->add_bars(x, data.rows[s], 0.3 / n, curve_color(s), 0.95, name_of(*structures[s]));
    }
    // The margin keeps the outermost groups of bars inside the plot: sizes 3 to 8 give an axis
    // from 2.4 to 8.6.
    if (!data.x.empty()) plot->set_x_limits(data.x.front() - 0.6, data.x.back() + 0.6);
    plot->set_x_label("The number of atoms");
  } else {
    const auto fields = read_histogram_fields(bins_edit, x_min_edit, x_max_edit,
                                              [&](const QString& text) { warn(text); });
    if (!fields) return false;
    const auto [bins, low, high] = *fields;
    std::vector<std::vector<double>> values;
    for (auto* d : drivers) {
      values.emplace_back();
      for (auto& r : d->rings) {
        const auto shape = computation::ring_shape(r);
        // A single ring without a shape ends the whole drawing, so no histogram is shown from part
        // of the rings.
        if (!shape) {
          warn("Ring shapes need a cell with lattice vectors.");
          return false;
        }
        values.back().push_back(property == "Roundness" ? shape->roundness : shape->roughness);
      }
    }
    data = value_histogram_overlay(values, bins, low, high);
    for (std::size_t s = 0; s < n; ++s) plot->add_line(data.x, data.rows[s], curve_color(s), name_of(*structures[s]));
    plot->set_x_limits(low, high);
    plot->set_x_label(property);
  }
  for (const auto& row : data.rows)
    for (const double v : row) top = std::max(top, v);
  // A tenth of headroom above the highest value, 0.55 for a top of 0.5. When all values are 0 the
  // axis ends at 1, as a range from 0 to 0 would have no height.
  plot->set_y_limits(0, top > 0 ? 1.1 * top : 1.0);
  plot->set_y_label("Probability");
  plot->show_legend(true);
  plot->draw();
  return true;
}

}  // namespace vitrel::gui::dialogs::diff
