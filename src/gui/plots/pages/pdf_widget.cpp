#include "gui/plots/pages/pdf_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "computation/pdf_export.hpp"
#include "computation/pdf_plot.hpp"
#include "core/atoms.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui {

namespace {

QString fixed_text(double value) { return QString::fromStdString(fmt::format("{:6.2f}", value)); }

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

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
      dataset_label(new QLabel("No data loaded.", this)) {
  // The page itself stays usable; its controls follow the data.
  setEnabled(true);
  for (const std::string& name : computation::pdf_plot_names()) plot_combo->addItem(QString::fromStdString(name));
  dataset_label->setAlignment(Qt::AlignCenter);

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
  layout->addLayout(choice_row);
  layout->addLayout(range_row);

  connect(plot_combo, &QComboBox::activated, this, [this] { on_combo(); });
  connect(add_button, &QPushButton::clicked, this, [this] { on_add(); });
  connect(del_button, &QPushButton::clicked, this, [this] { on_del(); });
  connect(all_button, &QPushButton::clicked, this, [this] { on_all(); });
  connect(auto_button, &QPushButton::clicked, this, [this] { on_auto(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] { on_range_return(); });

  refresh_data_gui();
}

bool PDFWidget::has_data() const { return settings_results && settings_results->pdf && !settings_results->pdf->q.empty(); }

std::vector<std::string> PDFWidget::pair_names() const {
  const std::size_t pairs = settings_results->pdf->partial_gr.columns;
  if (settings_results->atoms) {
    auto names = computation::pdf_pair_names(settings_results->atoms->symbols);
    if (names.size() == pairs) return names;
  }
  // A stored result that does not match its structure's types: numbered pairs.
  std::vector<std::string> names;
  for (std::size_t p = 0; p < pairs; ++p) names.push_back(fmt::format("pair {}", p + 1));
  return names;
}

void PDFWidget::fill_element_choosers(const CompSettingResult& sr) {
  element1_combo->clear();
  element2_combo->clear();
  if (!sr.atoms) return;
  for (const std::string& symbol : sr.atoms->symbols) {
    element1_combo->addItem(QString::fromStdString(symbol));
    element2_combo->addItem(QString::fromStdString(symbol));
  }
}

void PDFWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{plot_combo, range_fields, auto_button, save_image_button,
                                                     export_data_button})
    w->setEnabled(with_data);
  const bool pairs = with_data && pair_plot;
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
  view_list.resize(y.size());
  std::iota(view_list.begin(), view_list.end(), 0);
}

void PDFWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  if (!has_data()) return;
  fill_element_choosers(*sr);
  dataset_label->setText(QString::fromStdString(sr->display_name()));
  on_combo();
}

void PDFWidget::update_status(CompSettingResult& sr) {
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

void PDFWidget::refresh_data_gui() {
  x.clear();
  y.clear();
  legend_titles.clear();
  view_list.clear();
  pair_plot = false;
  dataset_label->setText("No data loaded.");
  element1_combo->clear();
  element2_combo->clear();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "15");
  clear_axes();
  set_controls_enabled(false);
}

QString PDFWidget::current_plot() const { return plot_combo->currentText(); }

void PDFWidget::on_combo() {
  if (!has_data()) return;
  const auto plot_data = computation::pdf_plot(*settings_results->pdf, current_plot().toStdString(), pair_names());
  x = plot_data.x;
  y = plot_data.curves;
  legend_titles.clear();
  for (const std::string& title : plot_data.legend) legend_titles.push_back(QString::fromStdString(title));
  pair_plot = plot_data.pair_plot;
  ymin = plot_data.ymin;
  ymax = plot_data.ymax;
  xlabel = QString::fromStdString(plot_data.x_label);
  ylabel = QString::fromStdString(plot_data.y_label);
  range_fields->set_x_unit(plot_data.real_space ? "Å" : "Å⁻¹");
  show_all_pairs();
  if (!x.empty()) {
    const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
    range_fields->set_x(fixed_text(*xmin), fixed_text(*xmax));
  }
  range_fields->set_y(fixed_text(ymin), fixed_text(ymax));
  set_controls_enabled(true);
  draw();
}

void PDFWidget::draw() {
  plot->clear();
  if (x.empty() || y.empty()) {
    plot->draw();
    return;
  }
  plot->set_grid(true);
  if (pair_plot) {
    for (int p : view_list)
      if (p >= 0 && static_cast<std::size_t>(p) < y.size())
        plot->add_line(x, y[p], curve_color(p), legend_titles[p]);
  } else {
    plot->add_line(x, y.front(), curve_color(0), legend_titles.front());
  }
  plot->apply_limits(*range_fields);
  plot->set_x_label(xlabel);
  plot->set_y_label(ylabel);
  plot->show_legend(true);
  plot->draw();
}

void PDFWidget::on_add() {
  const int a = element1_combo->currentIndex(), b = element2_combo->currentIndex();
  if (a < 0 || b < 0) return;
  view_list.push_back(core::pair_index(a, b, element1_combo->count()));
  std::sort(view_list.begin(), view_list.end());
  draw();
}

void PDFWidget::on_del() {
  const int a = element1_combo->currentIndex(), b = element2_combo->currentIndex();
  if (a < 0 || b < 0) return;
  const auto found = std::find(view_list.begin(), view_list.end(), core::pair_index(a, b, element1_combo->count()));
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
  range_fields->set_y(fixed_text(ymin), fixed_text(ymax));
  draw();
}

void PDFWidget::on_range_return() {
  if (plot->apply_limits(*range_fields)) plot->draw();
}

void PDFWidget::save_image() {
  if (!has_data()) return;
  const QString proposed = "./" + current_plot().replace(' ', '_') + ".png";
  plot->save_image_dialog(proposed);
}

void PDFWidget::export_data() {
  if (!has_data()) return;
  export_text_dialog(this, "Save Data (Prefix)", "./functions", [this](const QString& path) { write_data(path); });
}

void PDFWidget::write_data(const QString& chosen_path) const {
  const auto prefix = computation::pdf_export_prefix(chosen_path.toStdString());
  computation::export_pdf_data(prefix, *settings_results->pdf, pair_names(), settings_results->display_name());
}

}  // namespace vitrel::gui
