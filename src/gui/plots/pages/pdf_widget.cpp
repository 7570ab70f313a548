/*
 * Draws pair distribution and structure factor curves of the current result, optionally against a
 * measured curve, and exports them. Nearly every change of a chooser ends in on_combo():
 * current_plot_data() builds the curve, with_measured() may convert it to the measured quantity,
 * and the outcome is copied into the members that draw() uses. Add, Del, All and the range fields
 * work on those members without rebuilding them. The entry points check has_data() first, since
 * the helpers dereference the result directly. Errors in building or comparing a curve become text
 * in the formula label.
 */
#include "gui/plots/pages/pdf_widget.hpp"

#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "computation/diffraction_plot.hpp"
#include "computation/pdf_export.hpp"
#include "computation/plot_export.hpp"
#include "computation/pdf_plot.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/measured_group_chooser.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui {

namespace {

// Pads to a width of six with two decimals, so 1.5 becomes "  1.50"; larger numbers simply take
// more room.
QString fixed_text(double value) { return QString::fromStdString(fmt::format("{:6.2f}", value)); }

// Tells real-space functions by their last letter: "neutron_gr" qualifies, "neutron_sq" does not.
// The search for "_" comes first and fails on an empty key, so back() is not called on an empty
// string.
bool real_space_key(const std::string& key) { return key.find("_") != std::string::npos && key.back() == 'r'; }

// The total-function key a view draws, for its formula and a transform.
std::string key_of_view(const QString& view) {
  // The keys differ in case only for g(r) and G(r), so comparisons have to stay case-sensitive. A
  // view not listed gives an empty key, which callers read as "no total function by key".
  if (view == "Neutron g(r)") return "neutron_gr";
  if (view == "Neutron G(r)") return "neutron_Gr";
  if (view == "Neutron S(Q)") return "neutron_sq";
  if (view == "X-ray S(Q)") return "xray_sq";
  return {};
}

QPushButton* button(const QString& text, QWidget* parent) {
  // Without this, Enter in the Q max field could also press a button when the page sits in a
  // dialog.
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Creates the choosers, lays them out in rows, connects them and ends in the empty state. Several
// choosers carry keys as item data, and the code reads those instead of the visible text. The
// formalism list is read by position.
PDFWidget::PDFWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window),
      plot(new PlotWidget(this)),
      plot_combo(new QComboBox(this)),
      element1_combo(new QComboBox(this)),
      element2_combo(new QComboBox(this)),
      add_button(button("Add", this)),
      del_button(button("Del", this)),
      all_button(button("All", this)),
      range_fields(new RangeFields(this)),
      auto_button(button("Auto", this)),
      save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)),
      dataset_label(new QLabel("No data loaded.", this)),
      function_combo(new QComboBox(this)),
      formalism_combo(new QComboBox(this)),
      window_combo(new QComboBox(this)),
      qmax_edit(new QLineEdit(this)),
      formula_label(new QLabel(this)),
      measured_combo(new QComboBox(this)),
      measured_group_combo(new QComboBox(this)),
      load_measured_button(button("Load Measured...", this)),
      clear_measured_button(button("Clear Measured", this)) {
  // The page itself stays usable; its controls follow the data.
  setEnabled(true);
  for (const std::string& name : computation::pdf_plot_names()) plot_combo->addItem(QString::fromStdString(name));
  dataset_label->setAlignment(Qt::AlignCenter);
  // The empty item data makes current_function_key() return an empty string, which means that
  // plot_combo decides what is drawn.
  function_combo->addItem("As the view", QString());
  for (const std::string& key : computation::model_function_keys())
    function_combo->addItem(QString::fromStdString(computation::model_function_label(key)),
                            QString::fromStdString(key));
  plot_combo->setToolTip("The function drawn: g(r), S(Q) and their partials, in the formalism chosen");
  element1_combo->setToolTip("First element of the partial drawn");
  element2_combo->setToolTip("Second element of the partial drawn");
  function_combo->setToolTip("A total function by its usual name; the formula is shown above");
  // The order of these names is relied on elsewhere: current_plot_data() casts the index to the
  // Formalism enum, set_controls_enabled() addresses entry 2, and write_data() names files by
  // index. A reordering has to be made in all of them.
  for (const std::string& name : computation::formalism_names())
    formalism_combo->addItem(QString::fromStdString(name));
  formalism_combo->setToolTip("Formalism of the partial S(Q) and g(r) views");
  // The item data are the names given to window_from_name(), and they also become part of an
  // exported file name.
  window_combo->addItem("No window", "none");
  window_combo->addItem("Lorch window", "lorch");
  window_combo->setToolTip("Real-space totals from the transform of S(Q) with this window M(Q)");
  qmax_edit->setPlaceholderText("last Q");
  qmax_edit->setMaximumWidth(80);
  qmax_edit->setToolTip("Q max of that transform, in Å⁻¹ (empty: the last Q point)");
  formula_label->setAlignment(Qt::AlignCenter);
  formula_label->setTextFormat(Qt::PlainText);  // formulas hold <b>
  formula_label->setWordWrap(true);
  formula_label->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // Empty data here leaves the quantity to be derived from the function on display in
  // with_measured().
  measured_combo->addItem("As the function drawn", QString());
  for (const std::string& name : computation::measured_quantity_names()) {
    const std::string description =
        computation::measured_quantity_description(computation::measured_quantity_from_name(name));
    measured_combo->addItem(
        QString::fromStdString(computation::measured_quantity_label(computation::measured_quantity_from_name(name))),
        QString::fromStdString(name));
    // The tooltip goes to the entry just appended, hence count() - 1.
    measured_combo->setItemData(measured_combo->count() - 1, QString::fromStdString(description), Qt::ToolTipRole);
  }
  measured_combo->setToolTip("What the measured file holds; the curve drawn is converted to it");
  measured_group_combo->setToolTip("The detector group of the measured file to compare");
  export_data_button->setToolTip("Text files of the functions (PREFIX_Q.txt, PREFIX_r.txt ...) and, with measured "
                                 "data compared, PREFIX_compare.txt");
  measured_group_combo->setVisible(false);

  auto* diffraction_row = new QHBoxLayout;
  diffraction_row->addWidget(new QLabel("Function:", this));
  diffraction_row->addWidget(function_combo);
  diffraction_row->addSpacing(12);
  diffraction_row->addWidget(new QLabel("Partials:", this));
  diffraction_row->addWidget(formalism_combo);
  diffraction_row->addSpacing(12);
  diffraction_row->addWidget(new QLabel("Transform:", this));
  diffraction_row->addWidget(window_combo);
  diffraction_row->addWidget(new QLabel("Q max:", this));
  diffraction_row->addWidget(qmax_edit);
  diffraction_row->addStretch();

  auto* measured_row = new QHBoxLayout;
  measured_row->addWidget(new QLabel("Measured:", this));
  measured_row->addWidget(measured_combo);
  measured_row->addWidget(measured_group_combo);
  measured_row->addWidget(load_measured_button);
  measured_row->addWidget(clear_measured_button);
  measured_row->addStretch();

  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(plot_combo);
  choice_row->addSpacing(12);
  choice_row->addWidget(new QLabel("Elements:", this));
  choice_row->addWidget(element1_combo);
  choice_row->addWidget(element2_combo);
  choice_row->addWidget(add_button);
  choice_row->addWidget(del_button);
  choice_row->addWidget(all_button);
  choice_row->addStretch();

  auto* range_row = new QHBoxLayout;
  range_row->addWidget(range_fields);
  range_row->addWidget(auto_button);
  range_row->addStretch();
  range_row->addWidget(save_image_button);
  range_row->addWidget(export_data_button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  layout->addWidget(formula_label);
  layout->addLayout(choice_row);
  layout->addLayout(diffraction_row);
  layout->addLayout(measured_row);
  layout->addLayout(range_row);

  connect(plot_combo, &QComboBox::activated, this, [this] {
    // Setting the index from code does not emit activated, so on_combo() runs once here and not
    // twice.
    function_combo->setCurrentIndex(0);  // a view chosen is a view drawn
    on_combo();
  });
  connect(function_combo, &QComboBox::activated, this, [this] { on_combo(); });
  connect(formalism_combo, &QComboBox::activated, this, [this] { on_combo(); });
  connect(window_combo, &QComboBox::activated, this, [this] { on_combo(); });
  connect(qmax_edit, &QLineEdit::returnPressed, this, [this] { on_combo(); });
  connect(measured_combo, &QComboBox::activated, this, [this] { on_combo(); });
  // Choosing another group reads the same file again from measured_path, with the group picked.
  connect(measured_group_combo, &QComboBox::activated, this,
          [this] { load_measured(measured_path, chosen_group(measured_group_combo)); });
  connect(load_measured_button, &QPushButton::clicked, this, [this] { load_measured_dialog(); });
  connect(clear_measured_button, &QPushButton::clicked, this, [this] { clear_measured(); });
  connect(add_button, &QPushButton::clicked, this, [this] { on_add(); });
  connect(del_button, &QPushButton::clicked, this, [this] { on_del(); });
  connect(all_button, &QPushButton::clicked, this, [this] { on_all(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] { on_range_return(); });

  // Comes after all widgets and connections exist, as it resets the axes, fields and controls
  // together.
  refresh_data_gui();
}

// True only with a result whose Q grid is not empty. pair_names(), current_plot_data() and
// write_data() dereference the result without testing it, so this has to hold before they are
// called.
bool PDFWidget::has_data() const { return settings_results && settings_results->pdf && !settings_results->pdf->q.empty(); }

std::vector<std::string> PDFWidget::pair_names() const {
  const std::size_t pairs = settings_results->pdf->partial_gr.columns;
  if (settings_results->atoms) {
    auto names = computation::pdf_pair_names(settings_results->atoms->symbols);
    // Names from the structure are used only if there is one per stored column, because they are
    // matched to the curves by position.
    if (names.size() == pairs) return names;
  }
  // A stored result that does not match its structure's types: numbered pairs.
  std::vector<std::string> names;
  for (std::size_t p = 0; p < pairs; ++p) names.push_back(fmt::format("pair {}", p + 1));
  return names;
}

// Both lists hold the elements in the order of the structure's symbols. on_add() and on_del()
// depend on that, since they turn the two positions into a pair index.
void PDFWidget::fill_element_choosers(const CompSettingResult& sr) {
  element1_combo->clear();
  element2_combo->clear();
  if (!sr.atoms) return;
  for (const std::string& symbol : sr.atoms->symbols) {
    element1_combo->addItem(QString::fromStdString(symbol));
    element2_combo->addItem(QString::fromStdString(symbol));
  }
}

// Derives the state of each control from the data and the present choices. It reads pair_plot,
// formalism_curves and measured, so on_combo() has to update those before calling it.
void PDFWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{plot_combo, range_fields, auto_button, save_image_button,
                                                     export_data_button, function_combo, measured_combo,
                                                     measured_group_combo, load_measured_button})
    w->setEnabled(with_data);
  clear_measured_button->setEnabled(with_data && measured);
  const QString view = current_plot();
  // The formalism matters only to the two partial views, and a function chosen by key overrides
  // the view altogether.
  formalism_combo->setEnabled(with_data && current_function_key().empty() &&
                              (view == "Partial S(Q)" || view == "Partial g(r)"));
  // Bhatia-Thornton partials are those of two element types.
  if (auto* model = qobject_cast<QStandardItemModel*>(formalism_combo->model()))
    model->item(2)->setEnabled(with_data && settings_results->atoms && settings_results->atoms->symbols.size() == 2);
  window_combo->setEnabled(with_data && transform_applies());
  qmax_edit->setEnabled(with_data && transform_applies());
  // Adding and removing pairs makes sense only while each curve belongs to a pair of elements,
  // which does not hold for the curves marked by formalism_curves.
  const bool pairs = with_data && pair_plot && !formalism_curves;
  for (QWidget* w : std::initializer_list<QWidget*>{element1_combo, element2_combo, add_button, del_button, all_button})
    w->setEnabled(pairs);
}

void PDFWidget::clear_axes() {
  plot->clear();
  plot->set_grid(false);
  plot->set_x_limits(0, 10);
  plot->set_y_limits(0, 5);
  plot->draw();
}

void PDFWidget::show_all_pairs() {
  // Fills the list with 0, 1, 2 and so on, one index per curve. y must already hold the new
  // curves, otherwise the indices would fit the previous plot.
  view_list.resize(y.size());
  std::iota(view_list.begin(), view_list.end(), 0);
}

// Takes over the new result even when it has no PDF data, but then leaves the page as it is.
void PDFWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  if (!has_data()) return;
  fill_element_choosers(*sr);
  dataset_label->setText(QString::fromStdString(sr->display_name()));
  on_combo();
}

void PDFWidget::update_status(CompSettingResult& sr) {
  // Without usable data the old curves are dropped before the axes are cleared, so that a later
  // draw() finds nothing left from another result. The name and the element lists still follow the
  // given result.
  if (!(sr.pdf && !sr.pdf->q.empty())) {
    x.clear();
    y.clear();
    view_list.clear();
    fill_element_choosers(sr);
    clear_axes();
    dataset_label->setText(QString::fromStdString(sr.display_name()));
    set_controls_enabled(false);
    return;
  }
  on_combo();
}

// Returns curves, labels and ranges to the state without data. Loaded measured data are not
// touched, so they are compared again once a result arrives.
void PDFWidget::refresh_data_gui() {
  x.clear();
  y.clear();
  legend_titles.clear();
  view_list.clear();
  pair_plot = false;
  dataset_label->setText("No data loaded.");
  formula_label->clear();
  element1_combo->clear();
  element2_combo->clear();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "15");
  clear_axes();
  set_controls_enabled(false);
}

QString PDFWidget::current_plot() const { return plot_combo->currentText(); }

std::string PDFWidget::current_function_key() const { return function_combo->currentData().toString().toStdString(); }

// A transform from S(Q) is offered only for total functions in real space. With no key chosen, the
// view is translated first: "Neutron G(r)" gives "neutron_Gr" and passes, while "Neutron S(Q)" and
// the partial views do not.
bool PDFWidget::transform_applies() const {
  const std::string key = current_function_key();
  return key.empty() ? !key_of_view(current_plot()).empty() && key_of_view(current_plot()).back() == 'r'
                     : real_space_key(key);
}

// Returns no value when the stored curve is to be used, which is the case for an empty Q max
// together with no window. An empty field with Lorch gives the window and an open Q max; "25"
// without a window gives a cutoff of 25. Unusable text throws, so callers need a try block.
std::optional<computation::TransformChoice> PDFWidget::transform_choice() const {
  if (!transform_applies()) return std::nullopt;
  const QString text = qmax_edit->text().trimmed();
  bool ok = true;
  const double qmax = text.isEmpty() ? 0 : text.toDouble(&ok);
  // Written as !(qmax > 0) so that NaN is rejected along with zero and negative numbers.
  if (!ok || (!text.isEmpty() && !(qmax > 0)))
    throw core::ValueError(fmt::format("Q max '{}' is not a positive number", text.toStdString()));
  const auto window = computation::window_from_name(window_combo->currentData().toString().toStdString());
  if (text.isEmpty() && window == computation::Window::None) return std::nullopt;
  return computation::TransformChoice{text.isEmpty() ? std::nullopt : std::optional<double>(qmax), window};
}

// Returns either the given plot unchanged or the model curve converted to the measured quantity,
// with the explanation in report. Besides the return value it sets agreement, comparison and
// converted_to_measured, which on_combo() and write_data() look at afterwards.
computation::PdfPlot PDFWidget::with_measured(computation::PdfPlot plot, std::string& report) {
  // The results of the previous comparison are discarded before any early return, so they cannot
  // be mistaken for those of the present curve.
  agreement.reset();
  comparison.reset();
  converted_to_measured = false;
  report.clear();
  if (!measured || plot.curves.empty()) return plot;
  if (plot.pair_plot) {
    report = fmt::format("Measured {}: compared with total functions only", measured->name);
    return plot;
  }
  // The name is looked for in three steps: the chosen key, the key of the view, and finally the
  // view's own text, which covers views without a key.
  std::string name = current_function_key();
  if (name.empty()) name = key_of_view(current_plot());
  if (name.empty()) name = current_plot().toStdString();
  const QString chosen = measured_combo->currentData().toString();
  try {
    const auto quantity = chosen.isEmpty() ? computation::quantity_of_function(name)
                                           : computation::measured_quantity_from_name(chosen.toStdString());
    if (!quantity) {
      // A view without a quantity (T(r), N(r) of the list) is compared as drawn.
      agreement = computation::curve_agreement(plot.x, plot.curves.front(), *measured);
      report = fmt::format("{} against {} (model interpolated to the measured points): {}", plot.name, measured->name,
                           agreement ? computation::agreement_text(*agreement) : "no common points");
      return plot;
    }
    // Thrown inside this function's own try block on purpose: the handler below turns it into the
    // report text and the unconverted plot is drawn.
    if (!settings_results->atoms) throw core::ValueError("the structure is not loaded");
    const core::PdfGroup& pdf = *settings_results->pdf;
    // transform_choice() is applied here too, so that the comparison uses the same Q max and
    // window as the curve on display.
    comparison = computation::compare_with_measured(
        pdf, computation::composition(*settings_results->atoms, pdf.q), *measured, *quantity,
        !computation::is_xray_function(name), transform_choice());
    agreement = comparison->agreement;
    QStringList lines;
    for (const std::string& line : computation::comparison_lines(*comparison, *measured))
      lines << QString::fromStdString(line).trimmed();
    report = lines.join("\n").toStdString();
    computation::PdfPlot converted = computation::function_plot(comparison->model);
    if (converted.name == plot.name) converted.legend = plot.legend;  // keeps a transform's note
    converted_to_measured = true;
    return converted;
  } catch (const std::exception& e) {
    report = fmt::format("Measured {} cannot be compared: {}", measured->name, e.what());
    return plot;
  }
}

// Builds the plot in one of three ways: partials in a formalism, a stored view as it is, or a
// total function computed by key. It changes no members, which lets write_data() call it again for
// the export. The formula output also carries the error message when building fails.
computation::PdfPlot PDFWidget::current_plot_data(std::string& formula) const {
  const core::PdfGroup& pdf = *settings_results->pdf;
  const QString view = current_plot();
  formula.clear();
  try {
    std::string key = current_function_key();
    // The list position is used directly as the enum value.
    const auto formalism = static_cast<computation::Formalism>(formalism_combo->currentIndex());
    if (key.empty() && (view == "Partial S(Q)" || view == "Partial g(r)")) {
      formula = computation::formalism_formula(formalism);
      if (formalism == computation::Formalism::FaberZiman || !settings_results->atoms)
        return computation::pdf_plot(pdf, view.toStdString(), pair_names());
      return computation::partial_plot(pdf, settings_results->atoms->frac, view == "Partial g(r)", formalism,
                                       pair_names());
    }
    // Evaluated even for a stored view, because a Q max or window turns that view into a computed
    // function. A bad Q max throws here and ends in the handler.
    const auto transform = transform_choice();
    if (key.empty()) {
      // A view is drawn as stored unless a transform is asked of it.
      key = key_of_view(view);
      if (!key.empty()) formula = computation::model_function_formula(key);
      // No transform means that the stored curve is sufficient, and neither the composition nor
      // the structure is needed.
      if (!transform) return computation::pdf_plot(pdf, view.toStdString(), pair_names());
    }
    if (!settings_results->atoms) throw core::ValueError("the structure is not loaded");
    const auto f = computation::model_function(pdf, computation::composition(*settings_results->atoms, pdf.q), key,
                                               transform);
    formula = computation::model_function_formula(key);
    computation::PdfPlot plot = computation::function_plot(f);
    if (transform) {
      // An open Q max is reported as the last point of the grid: with Q ending at 20 the label
      // says 20.
      const double qmax = transform->qmax.value_or(pdf.q.back());
      formula += fmt::format("; from S(Q) up to Q max {:.6g} 1/A, {} window", qmax,
                             transform->window == computation::Window::Lorch ? "Lorch" : "no");
      plot.legend.front() += fmt::format(" (Q max {:.6g}{})", qmax,
                                         transform->window == computation::Window::Lorch ? ", Lorch" : "");
    }
    return plot;
  } catch (const std::exception& e) {
    // write_data() recognises a failure by the words "Cannot draw that" at the start, so the two
    // texts have to be changed together. The stored view is drawn in place of the requested curve.
    formula = fmt::format("Cannot draw that: {}", e.what());
    return computation::pdf_plot(pdf, view.toStdString(), pair_names());
  }
}

// Rebuilds everything on display from the choosers and the measured data. The order matters: the
// curves and flags are stored first, then the pair list and range fields are set, then the
// controls, and draw() comes last because it takes its limits from the range fields.
void PDFWidget::on_combo() {
  if (!has_data()) return;
  std::string formula, report;
  // current_plot_data() fills formula while its result is passed on; with_measured() then fills
  // report and sets converted_to_measured, which selects the label text below.
  const auto plot_data = with_measured(current_plot_data(formula), report);
  // A converted curve's formula is in the report.
  formula_label->setText(QString::fromStdString(report.empty()            ? formula
                                                : converted_to_measured ? report
                                                                        : formula + "\n" + report));
  // A first legend title containing "_NN(" marks pair-style curves that do not belong to element
  // pairs. The flag locks the element choosers and their buttons.
  formalism_curves =
      plot_data.pair_plot && !plot_data.legend.empty() && plot_data.legend[0].find("_NN(") != std::string::npos;
  x = plot_data.x;
  y = plot_data.curves;
  legend_titles.clear();
  for (const std::string& title : plot_data.legend) legend_titles.push_back(QString::fromStdString(title));
  pair_plot = plot_data.pair_plot;
  ymin = plot_data.ymin;
  ymax = plot_data.ymax;
  // Measured points stay inside the automatic range, error bars included.
  if (measured && !pair_plot)
    for (std::size_t k = 0; k < measured->x.size(); ++k) {
      // The error bar widens the range on both sides: a point at 1.2 with an error of 0.1 needs at
      // least 1.1 to 1.3. errors is indexed like x and so must have the same length.
      const double e = measured->errors ? (*measured->errors)[k] : 0.0;
      ymin = std::min(ymin, measured->y[k] - e);
      ymax = std::max(ymax, measured->y[k] + e);
    }
  xlabel = QString::fromStdString(plot_data.x_label);
  ylabel = QString::fromStdString(plot_data.y_label);
  range_fields->set_x_unit(plot_data.real_space ? "Å" : "Å⁻¹");
  // Each rebuild shows all pairs again, so a selection made with Add and Del lasts only until the
  // next change of a chooser.
  show_all_pairs();
  if (!x.empty()) {
    const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
    range_fields->set_x(fixed_text(*xmin), fixed_text(*xmax));
  }
  range_fields->set_y(fixed_text(ymin), fixed_text(ymax));
  set_controls_enabled(true);
  draw();
}

// Paints the members as they are, without computing anything, which is why the pair buttons and
// the range controls can call it directly.
void PDFWidget::draw() {
  plot->clear();
  if (x.empty() || y.empty()) {
    plot->draw();
    return;
  }
  plot->set_grid(true);
  if (pair_plot) {
    // The pair index selects curve, colour and title alike, so a pair keeps its colour when others
    // are removed. Indices outside y are skipped.
    for (int p : view_list)
      if (p >= 0 && static_cast<std::size_t>(p) < y.size())
        plot->add_line(x, y[p], curve_color(p), legend_titles[p]);
  } else {
    // A plot that is not a pair plot shows its first curve only, and this is the only case in
    // which measured points are added. A null pointer stands for data without errors.
    plot->add_line(x, y.front(), curve_color(0), legend_titles.front());
    if (measured)
      plot->add_points(measured->x, measured->y, measured->errors ? &*measured->errors : nullptr, QColor(0, 0, 0),
                       QString::fromStdString(measured->name + " (measured)"));
  }
  plot->apply_limits(*range_fields);
  plot->set_x_label(xlabel);
  plot->set_y_label(ylabel);
  plot->show_legend(true);
  plot->draw();
}

void PDFWidget::on_add() {
  const int a = element1_combo->currentIndex(), b = element2_combo->currentIndex();
  // An index of -1 means an empty element list, for which no pair exists.
  if (a < 0 || b < 0) return;
  view_list.push_back(core::pair_index(a, b, element1_combo->count()));
  // Sorting keeps the curves and the legend in pair order, whatever the order in which they were
  // added.
  std::sort(view_list.begin(), view_list.end());
  draw();
}

void PDFWidget::on_del() {
  const int a = element1_combo->currentIndex(), b = element2_combo->currentIndex();
  if (a < 0 || b < 0) return;
  const auto found = std::find(view_list.begin(), view_list.end(), core::pair_index(a, b, element1_combo->count()));
  // A pair that is not on display leaves the list and the drawing alone.
  if (found == view_list.end()) return;
  view_list.erase(found);
  draw();
}

void PDFWidget::on_all() {
  show_all_pairs();
  draw();
}

void PDFWidget::on_auto() {
  if (x.empty()) return;
  const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
  range_fields->set_x(fixed_text(*xmin), fixed_text(*xmax));
  // ymin and ymax were already widened by on_combo() for measured points, so the automatic range
  // includes them with their error bars.
  range_fields->set_y(fixed_text(ymin), fixed_text(ymax));
  draw();
}

void PDFWidget::on_range_return() {
  // Redraws only if the limits were accepted; the curves themselves are unchanged, so draw() is
  // not needed.
  if (plot->apply_limits(*range_fields)) plot->draw();
}

// Reads a group of the file and redraws. The reader's result is assigned only if it does not
// throw, so after a failed load the previous measurement and its path remain in use. The path may
// be measured_path itself when the group chooser calls this, and assigning it to itself is
// harmless.
bool PDFWidget::load_measured(const QString& path, int group) {
  try {
    measured = read_measured_with_chooser(path, measured_group_combo, group);
    measured_path = path;
  } catch (const std::exception& e) {
    QMessageBox::information(this, "Information",
                             QString("Cannot load the measured data:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  on_combo();
  return true;
}

void PDFWidget::load_measured_dialog() {
  const QString path = QFileDialog::getOpenFileName(this, "Load Measured Data", ".",
                                                    QString::fromStdString(computation::measured_file_filter()));
  // An empty path means that the dialog was cancelled.
  if (!path.isEmpty()) load_measured(path);
}

void PDFWidget::clear_measured() {
  measured.reset();
  measured_path.clear();
  measured_group_combo->clear();
  measured_group_combo->setVisible(false);
  // Reset here as well, because on_combo() returns at once without data and with_measured() would
  // then not clear them.
  agreement.reset();
  comparison.reset();
  on_combo();
}

void PDFWidget::save_image() {
  if (!has_data()) return;
  const QString drawn = current_function_key().empty() ? current_plot() : function_combo->currentText();
  // Builds a file name from the visible title: "Neutron g(r)" becomes "./Neutron_g(r).png". The
  // copy is needed because replace() and remove() change the string in place.
  const QString proposed = "./" + QString(drawn).replace(' ', '_').remove(',') + ".png";
  plot->save_image_dialog(proposed);
}

void PDFWidget::export_data() {
  if (!has_data()) return;
  export_text_dialog(this, "Save Data (Prefix)", "./functions", [this](const QString& path) { write_data(path); });
}

// Expects has_data() to hold, which export_data() checks before the dialog. It writes the standard
// files in every case, the comparison if there is one, and one more file when the curve chosen
// differs from the stored ones.
void PDFWidget::write_data(const QString& chosen_path) const {
  const auto prefix = computation::pdf_export_prefix(chosen_path.toStdString());
  computation::export_pdf_data(prefix, *settings_results->pdf, pair_names(), settings_results->display_name());
  if (measured && comparison)
    computation::write_plot_export(prefix.string() + "_compare.txt",
                                   computation::comparison_export_text(*comparison, *measured,
                                                                       settings_results->display_name()));
  // A curve the two files do not hold (a function by key, another formalism,
  // a transform) goes to a third one, named after what it is.
  std::string formula;
  // The curve is built afresh instead of being taken from x and y, which may hold the version
  // converted to the measured quantity.
  const computation::PdfPlot drawn = current_plot_data(formula);
  if (formula.starts_with("Cannot draw that")) return;
  std::string name = current_function_key();
  const bool partial = current_plot() == "Partial S(Q)" || current_plot() == "Partial g(r)";
  // Index 0 is left out because those partials are drawn from the stored ones. Index 1 with the
  // S(Q) view gives "ashcroft_langreth_sq".
  if (name.empty() && partial && formalism_combo->currentIndex() > 0)
    name = fmt::format("{}_{}", formalism_combo->currentIndex() == 1 ? "ashcroft_langreth" : "bhatia_thornton",
                       current_plot() == "Partial S(Q)" ? "sq" : "gr");
  // Mirrors the condition under which transform_choice() returns a value; the two need to agree so
  // that a transformed curve gets a name of its own.
  const bool transformed = transform_applies() && (!qmax_edit->text().trimmed().isEmpty() ||
                                                   window_combo->currentData().toString() != "none");
  if (name.empty() && transformed) name = key_of_view(current_plot());
  if (name.empty()) return;
  // The window name is appended even if it is "none". With the prefix "run", the view "Neutron
  // g(r)" and a Lorch window, the file is run_neutron_gr_lorch.txt. Q max is not part of the name,
  // so exports that differ only in it share one file name.
  if (transformed) name += fmt::format("_{}", window_combo->currentData().toString().toStdString());
  computation::write_plot_export(prefix.string() + "_" + name + ".txt",
                                 computation::drawn_plot_text(drawn, settings_results->display_name(), {formula}));
}

}  // namespace vitrel::gui
