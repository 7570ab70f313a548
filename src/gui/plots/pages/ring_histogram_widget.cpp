/*
 * Turns the rings of one stored kind into a bar chart of their sizes, roundness or roughness, with
 * the counting in free functions and the widget handling choices and drawing. New data enters
 * through update_status, which rebuilds the type list, restores the user's choice and ends in
 * type_changed, which sets the fields and calls draw. A successful draw stores the bars with the
 * type and property they were made for, and the text export reads these stored values. The combo
 * boxes are refilled with their signals blocked, because each index change would otherwise start a
 * drawing of its own.
 */
#include "gui/plots/pages/ring_histogram_widget.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "computation/histogram.hpp"
#include "computation/plot_export.hpp"
#include "computation/ring_summary.hpp"
#include "core/errors.hpp"
#include "gui/plots/local_export.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui {

const QStringList RingHistogramWidget::properties = {"Size", "Roundness", "Roughness"};

namespace {

using computation::ring_types;
using computation::ring_type_name;

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Inside a dialog Qt makes push buttons auto-default, so Return in a line edit could press one;
  // on this page Return in the fields is meant to redraw.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Counts through an ordered map, so slots come out in increasing size and sizes that do not occur
// get no gap. Sizes 6, 5, 6, 8 give x 0, 1, 2, counts 1, 2, 1 and sizes 5, 6, 8. Empty input gives
// empty vectors.
RingBars ring_size_bars(const std::vector<int>& sizes) {
  std::map<int, int> counts;
  for (const int s : sizes) ++counts[s];
  RingBars bars;
  for (const auto& [size, count] : counts) {
    // The length before the push is the index of the new slot, which keeps x, counts and sizes
    // parallel.
    bars.x.push_back(static_cast<double>(bars.x.size()));
    bars.counts.push_back(count);
    bars.sizes.push_back(size);
  }
  bars.width = 0.8;
  return bars;
}

// Leaves `sizes` empty; ring_histogram_text takes that as the sign that x holds bin centres. The
// bar width is 0.8 of a bin, so 50 bins over 0 to 1 are 0.02 wide and their bars 0.016.
RingBars ring_value_bars(const std::vector<double>& values, int bins, double low, double high) {
  const auto range = computation::histogram_range(low, high, bins);
  RingBars bars;
  bars.width = 0.8 * range.width();
  bars.x = range.centres();
  for (const double c : computation::histogram_counts(values, range)) bars.counts.push_back(static_cast<int>(c));
  return bars;
}

// Writes one row per bar: the ring size as an integer when `sizes` is filled, otherwise the bin
// centre with seven decimals. A null `bars` yields the header alone, without the column titles.
std::string ring_histogram_text(const QString& type, const QString& property, const std::string& name,
                                const RingBars* bars) {
  std::string text = computation::plot_export_header(
      fmt::format("Histograms of {:} ring {:}", type.toStdString(), property.toStdString()), name);
  if (!bars) return text;
  text += fmt::format("{:}, Counts\n", property.toStdString());
  for (std::size_t i = 0; i < bars->counts.size(); ++i) {
    if (!bars->sizes.empty())
      text += fmt::format("{:>10d}, {:>10d}\n", bars->sizes[i], bars->counts[i]);
    else
      text += fmt::format("{:>10.7f}, {:>10d}\n", bars->x[i], bars->counts[i]);
  }
  return text;
}

RingHistogramWidget::RingHistogramWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      type_combo(new QComboBox(this)), property_combo(new QComboBox(this)), bins_edit(new QLineEdit(this)),
      x_min_edit(new QLineEdit("0.0", this)), x_max_edit(new QLineEdit("1.0", this)),
      counts_check(new QCheckBox("Show counts", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  // Filled before the signals are connected below, so adding the entries does not call
  // type_changed on a half-built page.
  property_combo->addItems(properties);
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit}) e->setMaximumWidth(60);
  type_combo->setToolTip("The rings counted: those of the Guttman, King or primitive definition");
  property_combo->setToolTip("Size: atoms per ring; roundness and roughness: shape measures without unit, 0 ... 1");
  bins_edit->setToolTip("Number of bins for roundness and roughness (a whole number > 0)");
  x_min_edit->setToolTip("Lowest roundness or roughness binned (no unit, 0 ... 1); Return redraws");
  x_max_edit->setToolTip("Highest roundness or roughness binned (no unit, 0 ... 1); Return redraws");
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Ring type", this));
  row->addWidget(type_combo);
  row->addWidget(new QLabel("Property", this));
  row->addWidget(property_combo);
  row->addWidget(new QLabel("#bins:", this));
  row->addWidget(bins_edit);
  row->addWidget(new QLabel("Plot X range:", this));
  row->addWidget(x_min_edit);
  row->addWidget(new QLabel("-", this));
  row->addWidget(x_max_edit);
  row->addWidget(counts_check);
  row->addStretch();
  row->addWidget(save_image_button);
  row->addWidget(export_data_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dataset_label);
  layout->addWidget(plot, 1);
  layout->addLayout(row);

  connect(type_combo, &QComboBox::currentIndexChanged, this, [this] { type_changed(); });
  connect(property_combo, &QComboBox::currentIndexChanged, this, [this] { type_changed(); });
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit})
    connect(e, &QLineEdit::returnPressed, this, [this] { draw(); });
  connect(counts_check, &QCheckBox::toggled, this, [this] { draw(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Comes last because it writes to the fields, the plot and the combo box, which must all exist
  // by then.
  refresh_data_gui();
}

// Switches all inputs alike. type_changed must run afterwards to disable the bin and range fields
// again when the property is Size.
void RingHistogramWidget::set_controls_enabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{type_combo, property_combo, bins_edit, x_min_edit, x_max_edit,
                                                     counts_check, save_image_button, export_data_button})
    w->setEnabled(on);
}

bool RingHistogramWidget::any_rings() const { return settings_results && settings_results->ring.any(); }

// Puts the page in its empty state: no bars, no ring types, default bin count, controls off. It
// leaves settings_results alone, so update_status can still read the name of the structure after
// calling it.
void RingHistogramWidget::refresh_data_gui() {
  bars.reset();
  drawn_type.clear();
  drawn_property.clear();
  dataset_label->setText("No data loaded.");
  bins_edit->setText("50");
  {
    // Clearing the list changes the current index, which would call type_changed in the middle of
    // the reset.
    const QSignalBlocker block(type_combo);
    type_combo->clear();
  }
  plot->clear();
  // A size histogram leaves a text ticker with ring sizes on the axis; a plain numeric ticker
  // replaces it for the empty plot.
  plot->canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  plot->set_x_limits(0, 180);
  plot->set_y_limits(0, 1);
  plot->draw();
  set_controls_enabled(false);
}

// Empties the plot and lists only the ring types that the current structure holds, then enables
// the controls if there is at least one. It draws no bars itself; update_status does that through
// type_changed once the selection is restored.
void RingHistogramWidget::refresh() {
  bars.reset();
  plot->clear();
  plot->set_x_limits(0, 1);
  plot->set_y_limits(0, 1);
  plot->draw();
  set_controls_enabled(false);
  {
    const QSignalBlocker block(type_combo);
    type_combo->clear();
    if (settings_results)
      for (const auto type : ring_types)
        if (settings_results->ring.of(type)) type_combo->addItem(QString::fromStdString(ring_type_name(type)));
  }
  set_controls_enabled(type_combo->count() > 0);
  dataset_label->setText(settings_results && settings_results->filepath
                             ? QString::fromStdString(settings_results->display_name())
                             : QString("No data loaded."));
  // Blocked until the function returns, so going back to Size does not trigger a drawing before
  // update_status has restored the earlier choice.
  const QSignalBlocker block(property_combo);
  property_combo->setCurrentText("Size");
}

void RingHistogramWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr)
    keep_if_current(sr);
  // Both choices are read before refresh, which clears the type list and sets the property back to
  // Size.
  const QString type = type_combo->currentText();
  const QString property = property_combo->currentText();
  refresh();
  {
    // With both boxes blocked, restoring them causes no drawing, and the single type_changed call
    // below does the work once. If the new structure lacks the earlier type, the first listed type
    // stays selected.
    const QSignalBlocker block_type(type_combo);
    const QSignalBlocker block_property(property_combo);
    if (type_combo->findText(type) >= 0) type_combo->setCurrentText(type);
    if (property_combo->findText(property) >= 0) property_combo->setCurrentText(property);
  }
  if (any_rings()) {
    type_changed();
  } else {
    // The reset also overwrites the label, so the name of a structure without rings has to be
    // written again after it.
    refresh_data_gui();
    if (settings_results && settings_results->filepath)
      dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  }
}

// Finds the ring set by comparing the combo text with the type names, so the entries must be
// exactly the ring_type_name strings that refresh added. Gives null without a structure or a
// matching entry; the returned pointer still belongs to the structure.
computation::RINGs* RingHistogramWidget::chosen_rings() const {
  if (!settings_results) return nullptr;
  const QString chosen = type_combo->currentText();
  for (const auto type : ring_types)
    if (chosen == QString::fromStdString(ring_type_name(type))) return settings_results->ring.of(type).get();
  return nullptr;
}

// Sets the range fields to suit the property and then redraws. For Size they display the smallest
// and largest ring, for example 4 and 12, and are locked, as draw does not read them in that case.
// For the shape measures they go back to 0.0 and 1.0, which replaces a range typed earlier.
void RingHistogramWidget::type_changed() {
  const bool size = property_combo->currentText() == "Size";
  if (size) {
    // The emptiness test is needed because minmax_element on an empty list returns the end
    // iterator, which must not be dereferenced.
    if (const auto* rings = chosen_rings(); rings && !rings->rings.empty()) {
      const auto [lo, hi] = std::minmax_element(rings->rings.begin(), rings->rings.end(),
                                                [](const auto& a, const auto& b) { return a.number() < b.number(); });
      x_min_edit->setText(QString::number(lo->number()));
      x_max_edit->setText(QString::number(hi->number()));
    }
  } else {
    x_min_edit->setText("0.0");
    x_max_edit->setText("1.0");
  }
  // The type box is switched together with the other controls, so its state tells whether there
  // are ring types to work on.
  const bool on = type_combo->isEnabled();
  for (QLineEdit* e : {bins_edit, x_min_edit, x_max_edit}) e->setEnabled(on && !size);
  if (any_rings()) draw();
}

void RingHistogramWidget::fail(const QString& text) {
  QMessageBox::warning(this, "Ring histogram", text);
}

// Builds the new bars completely in `made` before touching the page. On each early return the
// earlier plot, `bars` and drawn names therefore stay as they were and still belong together.
bool RingHistogramWidget::draw() {
  computation::RINGs* driver = chosen_rings();
  if (!driver) return false;
  const QString property = property_combo->currentText();
  RingBars made;
  if (property == "Size") {
    std::vector<int> sizes;
    sizes.reserve(driver->rings.size());
    for (const auto& r : driver->rings) sizes.push_back(r.number());
    made = ring_size_bars(sizes);
  } else {
    const auto fields = read_histogram_fields(bins_edit, x_min_edit, x_max_edit,
                                              [&](const QString& text) { fail(text); });
    // The reader has been given `fail` as its way to report, so nothing more is told here.
    if (!fields) return false;
    const auto [bins, low, high] = *fields;
    std::vector<double> values;
    values.reserve(driver->rings.size());
    // The loop variable is a non-const reference because the measured shape is stored in the ring
    // itself; iterating over copies would lose it and measure again at each redraw.
    for (auto& r : driver->rings) {  // measured once, then cached in the ring
      const auto shape = computation::ring_shape(r);
      if (!shape) {
        fail("Ring shapes need a cell with lattice vectors.");
        return false;
      }
      values.push_back(property == "Roundness" ? shape->roundness : shape->roughness);
    }
    made = ring_value_bars(values, bins, low, high);
  }

  bars = std::move(made);
  // Remembered with the bars so that write_data labels them by what was drawn, even if the combo
  // boxes have changed since.
  drawn_type = type_combo->currentText();
  drawn_property = property;
  plot->clear();
  const bool size = property == "Size";
  if (size) {
    auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    // Bars stand at slots 0, 1, 2 and so on, so each tick needs its ring size as text: with sizes
    // 5, 6, 8 the tick at 2 reads 8.
    for (std::size_t i = 0; i < bars->x.size(); ++i) ticker->addTick(bars->x[i], QString::number(bars->sizes[i]));
    plot->canvas->xAxis->setTicker(ticker);
  } else {
    plot->canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  }
  std::vector<double> heights(bars->counts.begin(), bars->counts.end());
  plot->add_bars(bars->x, heights, bars->width, QColor(128, 0, 0), 0.8, drawn_type);
  if (counts_check->isChecked()) {
    for (std::size_t i = 0; i < bars->x.size(); ++i) {
      auto* label = new QCPItemText(plot->canvas);
      label->position->setType(QCPItemPosition::ptPlotCoords);
      // Anchored in plot coordinates at the top of the bar, so the number follows it when the axes
      // change; the bottom alignment and padding place it just above.
      label->position->setCoords(bars->x[i], heights[i]);
      label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
      label->setPadding(QMargins(0, 0, 0, 3));
      QFont font = label->font();
      font.setPointSize(14);
      label->setFont(font);
      label->setText(QString::number(bars->counts[i]));
    }
  }
  plot->set_x_label(size ? "The number of atoms" : property);
  plot->set_y_label("Counts");
  // max_element needs a non-empty list, and a ring set without rings gives no size bars.
  const int top = bars->counts.empty() ? 0 : *std::max_element(bars->counts.begin(), bars->counts.end());
  // Bars reach 0.4 to either side of their slot, so these limits leave 0.2 free at both ends:
  // three bars span -0.4 to 2.4 and the axis -0.6 to 2.6. Without bars the axis runs from -0.6 to
  // 0.6.
  if (size)
    plot->set_x_limits(-0.6, std::max<double>(0.6, static_cast<double>(bars->x.size()) - 0.4));
  else
    plot->set_x_limits(bars->x.front() - bars->width, bars->x.back() + bars->width);
  // The 15 % of headroom leaves space for the count labels; a highest bar of 20 gives an axis up
  // to 23. When all counts are zero the axis ends at 1, so it never has zero height.
  plot->set_y_limits(0, top > 0 ? 1.15 * top : 1);
  plot->show_legend(true);
  plot->draw();
  return true;
}

QString RingHistogramWidget::file_stem() const {
  return QString("%1_%2").arg(type_combo->currentText(), property_combo->currentText());
}

void RingHistogramWidget::save_image() { plot->save_image_dialog(QString("./Ring_hist_%1.png").arg(file_stem())); }

void RingHistogramWidget::export_data() {
  export_text_dialog(this, "Save Data", QString("./Ring_hist_%1.txt").arg(file_stem()),
                     [this](const QString& path) { write_data(path); });
}

// Exports the bars as last drawn instead of computing them anew. Before any successful drawing it
// takes the names from the combo boxes and writes only the header.
void RingHistogramWidget::write_data(const QString& path) const {
  const std::string name = settings_results ? settings_results->display_name() : std::string("None");
  const QString type = bars ? drawn_type : type_combo->currentText();
  const QString property = bars ? drawn_property : property_combo->currentText();
  computation::write_plot_export(path.toStdString(),
                                 ring_histogram_text(type, property, name, bars ? &*bars : nullptr));
}

}  // namespace vitrel::gui
