/*
 * Turns the cavity results of a session into a bar histogram of one property for one kind of
 * cavity. draw does the whole chain on each change of a control: chosen_record finds the cavities,
 * property_values the numbers and make_histogram the bins. The outcome is kept in histogram, which
 * write_data later exports, so the text matches the last histogram computed. refresh rebuilds the
 * list of kinds with signals blocked and draws nothing itself, so update_status calls draw after
 * it.
 */
#include "gui/plots/pages/cavity_histogram_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "computation/histogram.hpp"
#include "computation/plot_export.hpp"
#include "core/cavity_results.hpp"
#include "gui/plots/local_export.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"

namespace vitrel::gui {

// These labels are also keys: property_values and axis_title compare the text, and the suffix "
// (weighted)" switches the weighting on. A changed label must be changed there too.
const QStringList CavityHistogramWidget::properties = {
    "Cavity volume", "Cavity volume (weighted)", "Surface area", "Surface area (weighted)",
    "Squared gyration radii", "Asphericity", "Acylindricity", "Anisotropy"};

namespace {

// refresh puts these names into the combo box and chosen_record compares the chosen text with
// them, so they identify the kind as well as naming it.
const QString surface_kind = "Surface-based Cavities";
const QString center_kind = "Center-based Cavities";
const QString domain_kind = "Cavity Domains";

bool is_weighted(const QString& property) { return property.endsWith(" (weighted)"); }

// The x axis title: the property with its unit (the shape measures have none).
QString axis_title(const QString& property) {
  // remove changes the string in place, hence the copy.
  const QString base = QString(property).remove(" (weighted)");
  if (base == "Cavity volume") return base + " (Å³)";
  if (base == "Surface area" || base == "Squared gyration radii") return base + " (Å²)";
  return base;
}

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Fewer than one bin, or values for which data_range finds no range, give a histogram with empty
// vectors and width 0. Callers must check for that before they take a first or last bin.
Histogram make_histogram(const std::vector<double>& values, int bins, bool weighted) {
  Histogram h;
  if (bins < 1) return h;
  const auto range = computation::data_range(values, bins);
  if (!range) return h;
  // Values from 0 to 10 in 5 bins give a width of 2 and the left edges 0, 2, 4, 6 and 8.
  h.bin_width = range->width();
  h.left_edges = range->left_edges();
  h.values = computation::histogram_counts(values, *range, weighted);
  return h;
}

// The suffix is cut off first, so the plain and the weighted form of a property read the same
// list; the weighting itself happens in make_histogram. A name that matches none of the properties
// gives no values.
std::optional<std::vector<double>> property_values(const core::CavitiesBase& record, const QString& property) {
  const QString base = QString(property).remove(" (weighted)");
  if (base == "Cavity volume") return record.volumes;
  if (base == "Surface area") return record.surface_areas;
  if (base == "Squared gyration radii") return record.squared_gyration_radii;
  if (base == "Asphericity") return record.asphericities;
  if (base == "Acylindricity") return record.acylindricities;
  if (base == "Anisotropy") return record.anisotropies;
  return std::nullopt;
}

std::string cavity_histogram_text(const QString& property, const QString& kind, const std::string& name,
                                  const Histogram* histogram) {
  std::string text = computation::plot_export_header(
      fmt::format("Histograms of {:} of {:}", property.toStdString(), kind.toStdString()), name);
  if (!histogram) return text;
  const bool weighted = is_weighted(property);
  text += fmt::format("{:}, {}\n", property.toStdString(), weighted ? "Weighted counts" : "Counts");
  for (std::size_t i = 0; i < histogram->values.size(); ++i) {
    // Plain counts are held as doubles like the weighted sums, so they are rounded to whole
    // numbers here; weighted sums keep six decimals.
    if (weighted)
      text += fmt::format("{:>12.6f}, {:>12.6f}\n", histogram->left_edges[i], histogram->values[i]);
    else
      text += fmt::format("{:>12.6f}, {:>10d}\n", histogram->left_edges[i],
                          static_cast<long long>(std::llround(histogram->values[i])));
  }
  return text;
}

CavityHistogramWidget::CavityHistogramWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      type_combo(new QComboBox(this)), property_combo(new QComboBox(this)), bins_edit(new QLineEdit(this)),
      save_image_button(button("Save Image", this)), export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  property_combo->addItems(properties);
  // The kinds are filled in later; the box grows with them instead of cutting them off.
  type_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  bins_edit->setMaximumWidth(60);
  type_combo->setToolTip("Which cavities are counted: domains, surface-based or center-based cavities");
  property_combo->setToolTip("The quantity histogrammed: volumes in Å³, surface areas in Å², squared gyration "
                             "radii in Å²; asphericity, acylindricity and anisotropy have no unit; weighted: each "
                             "cavity counts with its volume or area");
  bins_edit->setToolTip("Number of bins (a whole number > 0)");
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Cavity type", this));
  row->addWidget(type_combo);
  row->addWidget(new QLabel("Property", this));
  row->addWidget(property_combo);
  row->addWidget(new QLabel("#bins:", this));
  row->addWidget(bins_edit);
  row->addStretch();
  row->addWidget(save_image_button);
  row->addWidget(export_data_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dataset_label);
  layout->addWidget(plot, 1);
  layout->addLayout(row);
  plot->canvas->xAxis->setTickLabelRotation(45);

  // currentIndexChanged also fires when code changes the index. The properties were added before
  // these connections, so filling that list doesn't draw.
  connect(type_combo, &QComboBox::currentIndexChanged, this, [this] { draw(); });
  connect(property_combo, &QComboBox::currentIndexChanged, this, [this] { draw(); });
  connect(bins_edit, &QLineEdit::returnPressed, this, [this] { draw(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Also puts the first bin number into bins_edit, which was created empty.
  refresh_data_gui();
}

void CavityHistogramWidget::set_controls_enabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{type_combo, property_combo, bins_edit, save_image_button,
                                                     export_data_button})
    w->setEnabled(on);
}

// Goes back to the state without data. In contrast to refresh, this also resets the number of
// bins, so a number typed by the user survives a refresh but not this call.
void CavityHistogramWidget::refresh_data_gui() {
  histogram.reset();
  dataset_label->setText("No data loaded.");
  bins_edit->setText(QString::number(INIT_NBINS));
  plot->clear();
  plot->set_x_limits(0, 180);
  plot->set_y_limits(0, 1);
  plot->draw();
  set_controls_enabled(false);
}

// Drops the old histogram and clears the plot, then offers only the kinds this session has. The
// plot stays empty until draw is called.
void CavityHistogramWidget::refresh() {
  histogram.reset();
  plot->clear();
  plot->set_x_limits(0, 1);
  plot->set_y_limits(0, 1);
  plot->draw();
  const CompSettingResult* sr = settings_results.get();
  {
    // The first item added to an empty combo box becomes the current one, which would call draw
    // while the list is still being filled.
    const QSignalBlocker block(type_combo);
    type_combo->clear();
    // Without domains no kind is offered and the controls are disabled, even if other cavities
    // exist. Domains come last in the list, so the first choice is a surface-based or center-based
    // kind where there is one.
    if (sr && sr->cavity.domains) {
      if (sr->cavity.surface_cavities) type_combo->addItem(surface_kind);
      if (sr->cavity.center_cavities) type_combo->addItem(center_kind);
      type_combo->addItem(domain_kind);
    }
  }
  set_controls_enabled(sr && sr->cavity.domains);
  dataset_label->setText(sr ? QString::fromStdString(sr->display_name()) : QString());
}

void CavityHistogramWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr)
    keep_if_current(sr);
  refresh();
  // The signals were blocked while the kinds were filled in, so the first drawing has to be asked
  // for here.
  if (settings_results && settings_results->cavity.domains) draw();
}

// Returns a pointer into settings_results, valid only while that result stays in place, so it is
// fetched anew for each drawing. Null when there is no session, when no kind is selected, or when
// the session lacks the selected kind.
const core::CavitiesBase* CavityHistogramWidget::chosen_record() const {
  if (!settings_results) return nullptr;
  const auto& cavity = settings_results->cavity;
  const QString kind = type_combo->currentText();
  if (kind == surface_kind && cavity.surface_cavities) return &*cavity.surface_cavities;
  if (kind == center_kind && cavity.center_cavities) return &*cavity.center_cavities;
  if (kind == domain_kind && cavity.domains) return &*cavity.domains;
  return nullptr;
}

int CavityHistogramWidget::bin_count() const {
  bool ok = false;
  const int n = bins_edit->text().trimmed().toInt(&ok);
  // Text such as "abc", an empty field, 0 or a negative number falls back to 20 bins. The field
  // itself is left as typed.
  return ok && n > 0 ? n : INIT_NBINS;
}

void CavityHistogramWidget::draw() {
  // Reset before the checks, so an early return leaves no histogram and an export then writes only
  // the header.
  histogram.reset();
  const core::CavitiesBase* record = chosen_record();
  if (!record) return;
  const QString property = property_combo->currentText();
  const auto values = property_values(*record, property);
  if (!values || values->empty()) return;
  const bool weighted = is_weighted(property);
  // front(), back() and max_element below need at least one bin. That is why empty values return
  // above and bin_count gives no number under 1.
  histogram = make_histogram(*values, bin_count(), weighted);
  plot->clear();
  // Bars take 80 percent of the bin width, which leaves a gap between neighbours.
  plot->add_bars(histogram->left_edges, histogram->values, 0.8 * histogram->bin_width, QColor(128, 0, 0), 0.8,
                 type_combo->currentText());
  plot->set_x_label(axis_title(property));
  plot->set_y_label(weighted ? "Weighted counts" : "Counts");
  // One bin width is added beyond the first and the last left edge: edges 0 to 8 with a width of 2
  // give an axis from -2 to 10.
  const double low = histogram->left_edges.front() - histogram->bin_width;
  const double high = histogram->left_edges.back() + histogram->bin_width;
  const double top = *std::max_element(histogram->values.begin(), histogram->values.end());
  plot->set_x_limits(low, high);
  // A highest bar of 40 gives an upper limit of 42. If all bars are zero the axis ends at 1, since
  // a range from 0 to 0 has no height.
  plot->set_y_limits(0, top > 0 ? 1.05 * top : 1);
  plot->show_legend(true);
  plot->draw();
}

// Builds the suggested file name from both choices, for example
// "Surface-based_Cavities_Cavity_volume". Only spaces are replaced, so a weighted property keeps
// its parentheses.
QString CavityHistogramWidget::file_stem() const {
  return QString("%1_%2").arg(type_combo->currentText(), property_combo->currentText()).replace(' ', '_');
}

void CavityHistogramWidget::save_image() { plot->save_image_dialog(QString("./cavity_hist_%1.png").arg(file_stem())); }

void CavityHistogramWidget::export_data() {
  export_text_dialog(this, "Save Data", QString("./%1.txt").arg(file_stem()),
                     [this](const QString& path) { write_data(path); });
}

// Works in any state: without a session the name is "None", and without a histogram only the
// header is written.
void CavityHistogramWidget::write_data(const QString& path) const {
  const std::string name = settings_results ? settings_results->display_name() : std::string("None");
  computation::write_plot_export(path.toStdString(),
                                 cavity_histogram_text(property_combo->currentText(), type_combo->currentText(), name,
                                                       histogram ? &*histogram : nullptr));
}

}  // namespace vitrel::gui
