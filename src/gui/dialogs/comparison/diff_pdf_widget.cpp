/*
 * Overlays the pair distribution or scattering functions of several structures and compares them
 * with a measured curve if one is loaded. on_function() is the centre: it rebuilds the curves from
 * the stored results, converts them to the measured quantity, updates the agreement text, sets the
 * axis limits and draws. Plotting, loading or clearing measured data and changing the function or
 * a comparison option all lead there. The vectors `agreements`, `reports` and `comparisons` are
 * indexed like `structures`, while each curve carries the index of its structure.
 */
#include "gui/dialogs/comparison/diff_pdf_widget.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "computation/pdf_export.hpp"
#include "computation/pdf_plot.hpp"
#include "computation/plot_export.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/measured_group_chooser.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui::dialogs::diff {

namespace {

// Element pairs of a structure in pair order: (0,0), (0,1), ..., (n-1,n-1).
std::vector<std::pair<std::string, std::string>> element_pairs(const CompSettingResult& sr) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!sr.atoms) return pairs;
  const auto& symbols = sr.atoms->symbols;
  // b starts at a, so each unordered pair occurs once: Si and O give Si-Si, Si-O, O-O, and three
  // elements give six pairs. on_function() matches the stored partial curves to these pairs by
  // position, so the order matters.
  for (std::size_t a = 0; a < symbols.size(); ++a)
    for (std::size_t b = a; b < symbols.size(); ++b) pairs.emplace_back(symbols[a], symbols[b]);
  return pairs;
}

const QColor measured_colour(0, 0, 0);

}  // namespace

PDFWidget::PDFWidget(QWidget* parent)
    : DiffGraphWidget(parent), function_combo(control(new QComboBox(this))),
      element1_combo(control(new QComboBox(this))), element2_combo(control(new QComboBox(this))),
      add_button(control(button("Add"))), del_button(control(button("Del"))), all_button(control(button("All"))),
      range_fields(control(new RangeFields(this))), auto_button(control(button("Auto"))),
      load_measured_button(control(button("Load Measured..."))),
      clear_measured_button(control(button("Clear Measured"))), quantity_combo(control(new QComboBox(this))),
      measured_group_combo(control(new QComboBox(this))),
      offset_check(control(new QCheckBox("Fit offset", this))), window_combo(control(new QComboBox(this))),
      qmax_edit(control(new QLineEdit(this))), export_comparison_button(control(button("Export Comparison..."))),
      agreement_label(new QLabel(this)) {
  // The empty data of this entry tells measured_quantity() to derive the quantity from the
  // function shown; the other entries carry a quantity name.
  quantity_combo->addItem("As the function shown", QString());
  for (const std::string& name : computation::measured_quantity_names()) {
    const std::string description =
        computation::measured_quantity_description(computation::measured_quantity_from_name(name));
    quantity_combo->addItem(
        QString::fromStdString(computation::measured_quantity_label(computation::measured_quantity_from_name(name))),
        QString::fromStdString(name));
    quantity_combo->setItemData(quantity_combo->count() - 1, QString::fromStdString(description), Qt::ToolTipRole);
  }
  quantity_combo->setToolTip("What the measured file holds; the structures' curves are converted to it");
  measured_group_combo->setToolTip("The detector group of the measured file to compare");
  measured_group_combo->setVisible(false);
  window_combo->addItem("No window", "none");
  window_combo->addItem("Lorch window", "lorch");
  window_combo->setToolTip("Real-space quantities: each structure's curve from the transform of its S(Q) with "
                           "this window M(Q)");
  qmax_edit->setPlaceholderText("last Q");
  qmax_edit->setMinimumWidth(60);  // the placeholder stays readable in a crowded row
  qmax_edit->setMaximumWidth(80);
  qmax_edit->setToolTip("Q max of that transform, 1/Angstrom (empty: the last Q point)");
  export_comparison_button->setToolTip("Write each structure's comparison with the measured data as text");
  for (const std::string& name : computation::pdf_comparison_names())
    function_combo->addItem(QString::fromStdString(name));
  control_row->addWidget(function_combo);
  add_labelled("Elements:", element1_combo);
  for (QWidget* w : std::initializer_list<QWidget*>{element2_combo, add_button, del_button, all_button})
    control_row->addWidget(w);
  control_row->addStretch();
  auto* second_row = new QHBoxLayout;
  second_row->addWidget(range_fields);
  second_row->addWidget(auto_button);
  second_row->addStretch();
  second_row->addWidget(new QLabel("Measured:", this));
  second_row->addWidget(quantity_combo);
  second_row->addWidget(measured_group_combo);
  second_row->addWidget(offset_check);
  second_row->addWidget(new QLabel("Transform:", this));
  second_row->addWidget(window_combo);
  second_row->addWidget(new QLabel("Q max:", this));
  second_row->addWidget(qmax_edit);
  second_row->addWidget(load_measured_button);
  second_row->addWidget(clear_measured_button);
  second_row->addWidget(export_comparison_button);
  // The base layout holds the plot, the caption, the control row and the buttons at 0 to 3.
  // Inserting at 3 puts this row above the buttons; the label then goes in at 2, below the
  // caption, and moves both control rows down by one. The numbers depend on the order the base
  // class adds its parts.
  static_cast<QVBoxLayout*>(layout())->insertLayout(3, second_row);
  static_cast<QVBoxLayout*>(layout())->insertWidget(2, agreement_label);
  agreement_label->setAlignment(Qt::AlignCenter);
  agreement_label->setTextFormat(Qt::PlainText);  // formulas hold <b>
  agreement_label->setWordWrap(true);
  agreement_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "15");

  connect(function_combo, &QComboBox::activated, this, [this] { on_function(); });
  connect(add_button, &QPushButton::clicked, this, [this] { on_add(); });
  connect(del_button, &QPushButton::clicked, this, [this] { on_del(); });
  connect(all_button, &QPushButton::clicked, this, [this] { on_all(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(load_measured_button, &QPushButton::clicked, this, [this] { load_measured_dialog(); });
  connect(clear_measured_button, &QPushButton::clicked, this, [this] { clear_measured(); });
  connect(quantity_combo, &QComboBox::activated, this, [this] { on_function(); });
  connect(offset_check, &QCheckBox::toggled, this, [this] { on_function(); });
  connect(window_combo, &QComboBox::activated, this, [this] { on_function(); });
  connect(qmax_edit, &QLineEdit::returnPressed, this, [this] { on_function(); });
  // Another detector group means reading the same file again, so the path of the last successful
  // load is kept.
  connect(measured_group_combo, &QComboBox::activated, this,
          [this] { load_measured(measured_path, chosen_group(measured_group_combo)); });
  connect(export_comparison_button, &QPushButton::clicked, this, [this] { export_comparison_dialog(); });
  // Typed limits change only the axes; the curves stay as they are, and nothing is redrawn when
  // the fields are not accepted.
  connect(range_fields, &RangeFields::return_pressed, this, [this] {
    if (plot->apply_limits(*range_fields)) plot->draw();
  });
}

// on_function() dereferences the stored result without a test of its own and relies on this check.
// The atoms are not required here, so code using them has to test for them.
bool PDFWidget::has_results(const CompSettingResult& sr) const { return sr.pdf && !sr.pdf->q.empty(); }

QString PDFWidget::current_function() const { return function_combo->currentText(); }

std::optional<computation::MeasuredQuantity> PDFWidget::measured_quantity() const {
  // An explicit choice wins over the function shown. The result can be empty when the function has
  // no matching quantity, and callers then compare the curves unconverted.
  const QString chosen = quantity_combo->currentData().toString();
  if (!chosen.isEmpty()) return computation::measured_quantity_from_name(chosen.toStdString());
  return computation::quantity_of_function(current_function().toStdString());
}

QString PDFWidget::image_name() const { return "./" + QString(current_function()).replace(' ', '_') + ".png"; }

bool PDFWidget::build() {
  std::vector<std::vector<std::string>> lists;
  // A structure without atoms adds no elements to the selectors, but its curves are still plotted.
  for (const auto& sr : structures)
    if (sr->atoms) lists.push_back(sr->atoms->symbols);
  element1_combo->clear();
  element2_combo->clear();
  for (const auto& e : union_of(lists)) {
    element1_combo->addItem(QString::fromStdString(e));
    element2_combo->addItem(QString::fromStdString(e));
  }
  on_function();
  return true;
}

void PDFWidget::on_function() {
  // The curves are rebuilt from the stored results each time because convert_to_measured()
  // overwrites their points. Pairs added or removed by hand therefore return to the initial state
  // of a new curve.
  curves.clear();
  const std::string function = current_function().toStdString();
  bool first_has_it = false;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool any = false;
  for (std::size_t s = 0; s < structures.size(); ++s) {
    const CompSettingResult& sr = *structures[s];
    const auto pairs = element_pairs(sr);
    std::vector<std::string> pair_names;
    for (const auto& [a, b] : pairs) pair_names.push_back(a + " - " + b);
    const auto data = computation::pdf_comparison_plot(*sr.pdf, function, pair_names);
    pair_plot = data.pair_plot;
    x_label = QString::fromStdString(data.x_label);
    y_label = QString::fromStdString(data.y_label);
    const bool usable = !data.x.empty() && !data.curves.empty() && !data.curves.front().empty();
    // Without usable data in the first structure, the axes fall back to 0 to 10 and 0 to 15
    // further down, even if a later structure has a curve.
    if (s == 0) first_has_it = usable;
    if (!usable) continue;
    for (std::size_t c = 0; c < data.curves.size(); ++c) {
      Curve curve;
      curve.structure = s;
      curve.x = data.x;
      curve.y = data.curves[c];
      if (data.pair_plot) {
        if (c >= pairs.size()) continue;  // a stored result that does not fit its structure's kinds
        curve.first = pairs[c].first;
        curve.second = pairs[c].second;
        curve.title = QString::fromStdString(fmt::format("{} - {} ({})", curve.first, curve.second, sr.display_name()));
      } else {
        curve.title = name_of(sr);
      }
      curves.push_back(std::move(curve));
    }
    const auto [lx, hx] = std::minmax_element(data.x.begin(), data.x.end());
    // The first usable structure sets the range instead of widening the starting zeros, so data
    // from 1.2 to 9 gives 1.2 and not 0 as the lower limit.
    xmin = any ? std::min(xmin, *lx) : *lx;
    xmax = any ? std::max(xmax, *hx) : *hx;
    ymin = any ? std::min(ymin, data.ymin) : data.ymin;
    ymax = any ? std::max(ymax, data.ymax) : data.ymax;
    any = true;
  }
  // The conversion changes the curves and the range through its reference arguments, so it must
  // come before the limits are stored. The agreement text needs its reports, and on_auto() comes
  // last because it uses the new limits and draws.
  convert_to_measured(first_has_it, xmin, xmax, ymin, ymax);
  auto_limits = first_has_it ? std::array<double, 4>{xmin, xmax, ymin, ymax} : std::array<double, 4>{0, 10, 0, 15};
  set_pair_buttons();
  update_agreements();
  on_auto();
}

void PDFWidget::set_pair_buttons() {
  const bool on = !structures.empty() && pair_plot;
  for (QWidget* w : std::initializer_list<QWidget*>{element1_combo, element2_combo, add_button, del_button, all_button})
    w->setEnabled(on);
}

void PDFWidget::show_pair(bool shown) {
  // A pair is stored in one order only, so both are tried: choosing O and Si finds the curve
  // stored as Si-O. The match covers every structure that has the pair, and hidden curves stay in
  // the list so that they can be shown again.
  const std::string a = element1_combo->currentText().toStdString(), b = element2_combo->currentText().toStdString();
  for (Curve& c : curves)
    if ((c.first == a && c.second == b) || (c.first == b && c.second == a)) c.shown = shown;
  draw();
}

void PDFWidget::on_add() { show_pair(true); }
void PDFWidget::on_del() { show_pair(false); }

void PDFWidget::on_all() {
  for (Curve& c : curves) c.shown = true;
  draw();
}

void PDFWidget::on_auto() {
  // The adjustment is made on a copy, so `auto_limits` keeps the range of the calculated curves. A
  // measured point of 3.0 with an error of 0.5 raises an upper limit of 3.2 to 3.5; the x range is
  // left alone.
  auto limits = auto_limits;
  // A shown measured curve stays inside the axes, error bars included.
  if (measured && !pair_plot && !curves.empty())
    for (std::size_t k = 0; k < measured->x.size(); ++k) {
      const double e = measured->errors ? (*measured->errors)[k] : 0.0;
      limits[2] = std::min(limits[2], measured->y[k] - e);
      limits[3] = std::max(limits[3], measured->y[k] + e);
    }
  // draw() takes its axis limits from these fields, so they have to be filled before it is called.
  range_fields->set_x(fixed("{:6.2f}", limits[0]), fixed("{:6.2f}", limits[1]));
  range_fields->set_y(fixed("{:6.2f}", limits[2]), fixed("{:6.2f}", limits[3]));
  draw();
}

void PDFWidget::convert_to_measured(bool& first_has_it, double& xmin, double& xmax, double& ymin, double& ymax) {
  // The results of the previous comparison are dropped before the early return below, so nothing
  // stale is exported or shown after the measured data, the function or the structures change.
  agreements.assign(structures.size(), std::nullopt);
  reports.assign(structures.size(), {});
  comparisons.assign(structures.size(), std::nullopt);
  const auto quantity = measured ? measured_quantity() : std::nullopt;
  const bool transformable = quantity && computation::is_real_space(*quantity);
  window_combo->setEnabled(measured && !pair_plot && transformable);
  qmax_edit->setEnabled(measured && !pair_plot && transformable);
  export_comparison_button->setEnabled(false);
  if (!measured || pair_plot || !quantity) return;
  // Each structure's curve in the measured quantity, with its own weights and density.
  const bool neutron = !computation::is_xray_function(current_function().toStdString());
  bool any = false;
  for (Curve& c : curves) {
    const CompSettingResult& sr = *structures[c.structure];
    // Failures are caught per curve: a structure without atoms or an invalid Q max leaves its
    // message in the report and an empty curve, while the other structures are still compared.
    try {
      if (!sr.atoms) throw std::runtime_error("the structure is not loaded");
      const auto comparison = computation::compare_with_measured(
          *sr.pdf, computation::composition(*sr.atoms, sr.pdf->q), *measured, *quantity, neutron,
          transform_choice(*quantity), offset_check->isChecked());
      comparisons[c.structure] = comparison;
      export_comparison_button->setEnabled(true);
      // From here on the curve holds the converted model instead of the stored function, so the
      // drawn line and the agreement figures refer to the same quantity.
      c.x = comparison.model.x;
      c.y = comparison.model.y;
      agreements[c.structure] = comparison.agreement;
      reports[c.structure] = computation::comparison_lines(comparison, *measured);
      x_label = QString::fromStdString(comparison.model.real_space ? "r (Angstrom)" : "Q (Angstrom^(-1))");
      y_label = QString::fromStdString(comparison.model.unit.empty()
                                           ? comparison.model.label
                                           : fmt::format("{} ({})", comparison.model.label, comparison.model.unit));
    } catch (const std::exception& e) {
      reports[c.structure] = {fmt::format("cannot be converted: {}", e.what())};
      c.x.clear();
      c.y.clear();
    }
    // An empty curve has no smallest or largest element to dereference, so it must not reach the
    // range calculation.
    if (c.x.empty()) continue;
    const auto [lx, hx] = std::minmax_element(c.x.begin(), c.x.end());
    const auto [ly, hy] = std::minmax_element(c.y.begin(), c.y.end());
    xmin = any ? std::min(xmin, *lx) : *lx;
    xmax = any ? std::max(xmax, *hx) : *hx;
    // A negative minimum gets a tenth of extra room, so -2 becomes -2.2; a minimum of 0.5 is kept
    // as it is.
    ymin = any ? std::min(ymin, *ly < 0 ? 1.1 * *ly : *ly) : (*ly < 0 ? 1.1 * *ly : *ly);
    ymax = any ? std::max(ymax, 1.1 * *hy) : 1.1 * *hy;
    any = true;
  }
  // The flag now says whether any curve was converted. If none was, the caller uses its default
  // limits, as the range values still belong to the unconverted functions.
  first_has_it = any;
}

void PDFWidget::update_agreements() {
  if (!measured) {
    agreement_label->clear();
    return;
  }
  if (pair_plot) {
    agreement_label->setText(QString("Measured %1: compared with total functions only")
                                 .arg(QString::fromStdString(measured->name)));
    return;
  }
  QStringList parts;
  if (const auto quantity = measured_quantity()) {
    // Per structure R with the fitted scale, then the range and the peaks.
    QString formula;
    for (const Curve& c : curves) {
      const auto& lines = reports[c.structure];
      const auto& a = agreements[c.structure];
      // The text below reads entries 1, 2 and 4, hence the minimum of five lines. A shorter
      // report, such as the single line of a failed conversion, is shown by its last line instead.
      if (a && lines.size() >= 5) {
        formula = QString::fromStdString(lines[1]).trimmed();
        parts << QString("%1: %2; fitted %3\n    %4; %5")
                     .arg(c.title, QString::fromStdString(computation::agreement_text(*a)),
                          QString::fromStdString(computation::scaled_agreement_text(*a)),
                          QString::fromStdString(lines[2]).trimmed(), QString::fromStdString(lines[4]).trimmed());
      } else {
        parts << QString("%1: %2").arg(c.title, lines.empty() ? QString("no common points")
                                                              : QString::fromStdString(lines.back()));
      }
    }
    agreement_label->setText(QString("Measured %1 against %2 (%3):\n%4")
                                 .arg(QString::fromStdString(measured->name), current_function(),
                                      formula.isEmpty() ? QString::fromStdString(computation::measured_quantity_name(
                                                              *quantity))
                                                        : formula,
                                      parts.join("\n")));
    return;
  }
  // Without a known quantity convert_to_measured() returned early, so the curves still hold the
  // function as stored. They are compared point by point here, and the agreement is filled in at
  // this stage.
  for (const Curve& c : curves) {
    agreements[c.structure] = computation::curve_agreement(c.x, c.y, *measured);
    const auto& a = agreements[c.structure];
    parts << QString("%1: %2").arg(c.title, a ? QString::fromStdString(computation::agreement_text(*a))
                                              : QString("no common points"));
  }
  agreement_label->setText(QString("Measured %1 against %2 (model interpolated to the measured points):\n%3")
                               .arg(QString::fromStdString(measured->name), current_function(), parts.join("\n")));
}

void PDFWidget::draw() {
  plot->clear();
  // Measured data can be loaded before any structure is plotted, so an empty curve list alone does
  // not end the drawing.
  if (curves.empty() && !measured) {
    plot->draw();
    return;
  }
  plot->set_grid(true);
  // The colour follows the position in the full list, hidden curves included, so removing one pair
  // does not recolour the others. Colours repeat from the ninth curve on.
  for (std::size_t i = 0; i < curves.size(); ++i)
    if (curves[i].shown) plot->add_line(curves[i].x, curves[i].y, curve_color(i % 8), curves[i].title);
  if (measured && !pair_plot)
    plot->add_points(measured->x, measured->y, measured->errors ? &*measured->errors : nullptr, measured_colour,
                     QString::fromStdString(measured->name + " (measured)"));
  plot->apply_limits(*range_fields);
  plot->set_x_label(x_label);
  plot->set_y_label(y_label);
  plot->show_legend(true);
  plot->draw();
}

bool PDFWidget::load_measured(const QString& path, int group) {
  try {
    // The path is stored only after the file has been read. When reading throws, the measured data
    // and path loaded earlier both stay in place.
    measured = read_measured_with_chooser(path, measured_group_combo, group);
    measured_path = path;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "Measured data",
                             QString("Cannot load the measured data:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  on_function();
  return true;
}

void PDFWidget::load_measured_dialog() {
  const QString path = QFileDialog::getOpenFileName(this, "Load Measured Data", ".",
                                                    QString::fromStdString(computation::measured_file_filter()));
  if (!path.isEmpty()) load_measured(path);
}

void PDFWidget::clear_measured() {
  // Clearing the data is not enough, because the curves may hold converted points; on_function()
  // restores them from the stored results.
  measured.reset();
  measured_path.clear();
  measured_group_combo->clear();
  measured_group_combo->setVisible(false);
  on_function();
}

std::optional<computation::TransformChoice> PDFWidget::transform_choice(computation::MeasuredQuantity quantity) const {
  if (!computation::is_real_space(quantity)) return std::nullopt;
  const QString text = qmax_edit->text().trimmed();
  bool ok = true;
  const double qmax = text.isEmpty() ? 0 : text.toDouble(&ok);
  // An empty field is valid and means no limit of its own. "abc" fails to parse, and "0" and "-3"
  // fail the comparison; writing it as a negation also rejects a NaN. The exception ends up in the
  // report of each structure being converted.
  if (!ok || (!text.isEmpty() && !(qmax > 0)))
    throw core::ValueError(fmt::format("Q max '{}' is not a positive number", text.toStdString()));
  const auto window = computation::window_from_name(window_combo->currentData().toString().toStdString());
  // No window and no Q max means that no transform is requested. A Q max of 20 without a window
  // still gives a choice, as does a window with an empty field, where the limit stays unset.
  if (text.isEmpty() && window == computation::Window::None) return std::nullopt;
  return computation::TransformChoice{text.isEmpty() ? std::nullopt : std::optional<double>(qmax), window};
}

std::vector<QString> PDFWidget::write_comparisons(const QString& chosen_path) const {
  // Only structures whose conversion succeeded are written. The saved index k leads to both the
  // comparison and its structure.
  std::vector<std::size_t> compared;
  for (std::size_t k = 0; k < comparisons.size(); ++k)
    if (comparisons[k]) compared.push_back(k);
  if (!measured || compared.empty()) throw core::ValueError("No structure is compared with measured data");
  const std::string prefix = computation::pdf_export_prefix(chosen_path.toStdString()).string();
  std::vector<QString> written;
  for (const std::size_t k : compared) {
    // The number is the structure's place among the plotted ones, not a running count: if the
    // first and third of three were compared, the files end in _1_compare.txt and _3_compare.txt.
    // A single comparison gets no number, whatever its place.
    const std::string path =
        compared.size() == 1 ? prefix + "_compare.txt" : fmt::format("{}_{}_compare.txt", prefix, k + 1);
    computation::write_plot_export(
        path, computation::comparison_export_text(*comparisons[k], *measured, structures[k]->display_name()));
    written.push_back(QString::fromStdString(path));
  }
  return written;
}

void PDFWidget::export_comparison_dialog() {
  export_text_dialog(this, "Export Comparison (Prefix)", "./comparison",
                     [this](const QString& path) { (void)write_comparisons(path); });
}

}  // namespace vitrel::gui::dialogs::diff
