/*
 * Compares one property of one kind of cavity across the structures as histograms with shared
 * bins. Changing the type or the property, or pressing Return in the bins field, runs draw(),
 * which also serves as build(). It reads the controls afresh, collects the values through
 * record_of(), has them binned together and replaces the plot. The checks come before the plot is
 * cleared, so a refused request leaves the previous drawing and `data` as they were.
 */
#include "gui/dialogs/comparison/diff_cavity_widget.hpp"

#include <QHBoxLayout>
#include <QComboBox>
#include <QLineEdit>

#include <qcustomplot.h>

#include "gui/plots/pages/cavity_histogram_widget.hpp"
#include "gui/plots/plot_widget.hpp"

namespace vitrel::gui::dialogs::diff {

namespace {

// These texts are the entries of the type box and also the keys record_of() compares with; they
// appear in the image name and the warnings too.
const QString surface_kind = "Surface-based Cavities";
const QString center_kind = "Center-based Cavities";
const QString domain_kind = "Cavity Domains";

}  // namespace

CavityHistogramWidget::CavityHistogramWidget(QWidget* parent)
    : DiffGraphWidget(parent), type_combo(control(new QComboBox(this))), property_combo(control(new QComboBox(this))),
      bins_edit(control(new QLineEdit(QString::number(gui::CavityHistogramWidget::INIT_NBINS), this))) {
  type_combo->addItems({surface_kind, center_kind, domain_kind});
  // The qualifier is needed: inside this class the bare name means the class itself, not the one
  // in vitrel::gui that holds the property list.
  property_combo->addItems(gui::CavityHistogramWidget::properties);
  bins_edit->setMaximumWidth(60);
  add_labelled("Cavity type", type_combo);
  add_labelled("Property", property_combo);
  add_labelled("#bins:", bins_edit);
  control_row->addStretch();
  connect(type_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(property_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(bins_edit, &QLineEdit::returnPressed, this, [this] { draw(); });
}

// Surface cavities alone admit a structure. Whether it has the centre-based cavities or domains is
// found out by draw() when that type is chosen.
bool CavityHistogramWidget::has_results(const CompSettingResult& sr) const {
  return sr.cavity.surface_cavities.has_value();
}

// Each space becomes an underscore, so "Cavity Domains" enters the name as "Cavity_Domains".
QString CavityHistogramWidget::image_name() const {
  return QString("./cavity_hist_%1_%2.png")
      .arg(type_combo->currentText(), property_combo->currentText())
      .replace(' ', '_');
}

// The pointer refers into `sr` and owns nothing, so it must not outlive the structure. Null means
// that the chosen kind was not calculated.
const core::CavitiesBase* CavityHistogramWidget::record_of(const CompSettingResult& sr) const {
  const QString kind = type_combo->currentText();
  if (kind == surface_kind && sr.cavity.surface_cavities) return &*sr.cavity.surface_cavities;
  if (kind == center_kind && sr.cavity.center_cavities) return &*sr.cavity.center_cavities;
  if (kind == domain_kind && sr.cavity.domains) return &*sr.cavity.domains;
  return nullptr;
}

bool CavityHistogramWidget::draw() {
  if (structures.empty()) return false;
  bool ok = false;
  const int bins = bins_edit->text().trimmed().toInt(&ok);
  // An empty field or "1.5" fails the conversion, while "0" converts but is below 1; both end
  // here.
  if (!ok || bins < 1) {
    warn(QString("The number of bins must be a positive whole number: %1").arg(bins_edit->text()));
    return false;
  }
  const QString property = property_combo->currentText();
  std::vector<std::vector<double>> values;
  QStringList lacking;
  for (const auto& sr : structures) {
    const core::CavitiesBase* record = record_of(*sr);
    const auto v = record ? property_values(*record, property) : std::nullopt;
    // A missing record and a record without this property are treated alike.
    if (!v) lacking << name_of(*sr);
    else values.push_back(*v);
  }
  // One lacking structure stops the whole drawing, with all of them named in one message. Past
  // this point values[s] belongs to structures[s]; drawing only the rest would shift the colours
  // and names.
  if (!lacking.isEmpty()) {
    warn(QString("No %1 (%2) for %3").arg(type_combo->currentText(), property, lacking.join(", ")));
    return false;
  }
  const bool weighted = property.endsWith(" (weighted)");
  data = common_range_histograms(values, bins, weighted);
  plot->clear();
  double top = 0;
  for (std::size_t s = 0; s < structures.size(); ++s) {
    plot->add_bars(data.overlay.x, data.overlay.rows[s], 0.8 * data.bin_width, curve_color(s), 0.8,
                   name_of(*structures[s]));
    for (const double v : data.overlay.rows[s]) top = std::max(top, v);
  }
  // One bin width of margin on both sides: positions 0 to 9 with width 1 give limits of -1 and 10.
  // Without values there are no positions, and front() and back() must not be called.
  if (!data.overlay.x.empty())
    plot->set_x_limits(data.overlay.x.front() - data.bin_width, data.overlay.x.back() + data.bin_width);
  // With nothing but empty or zero rows the axis runs to 1 instead of collapsing to zero height.
  plot->set_y_limits(0, top > 0 ? 1.1 * top : 1.0);
  plot->canvas->xAxis->setTickLabelRotation(45);
  plot->set_x_label(QString(property).remove(" (weighted)"));
  plot->set_y_label(weighted ? "Weighted probability" : "Probability");
  plot->show_legend(true);
  plot->draw();
  return true;
}

}  // namespace vitrel::gui::dialogs::diff
