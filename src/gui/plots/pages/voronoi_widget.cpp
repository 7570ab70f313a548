#include "gui/plots/pages/voronoi_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "computation/voronoi_volumes.hpp"
#include "core/atoms.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "gui/widgets/radii_text.hpp"
#include "gui/widgets/range_fields.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

// Every element's volumes in the structure's element order.
std::vector<std::pair<std::string, std::vector<double>>> volumes_by_element(const core::Atoms& atoms,
                                                                            const core::VoronoiGroup& v) {
  std::vector<std::pair<std::string, std::vector<double>>> out;
  for (const auto& symbol : atoms.symbols) out.emplace_back(symbol, std::vector<double>{});
  for (std::size_t i = 0; i < v.volumes.size() && i < atoms.elements.size(); ++i)
    for (auto& [symbol, volumes] : out)
      if (symbol == atoms.elements[i]) volumes.push_back(v.volumes[i]);
  return out;
}

double largest_volume(const core::VoronoiGroup& v) {
  return v.volumes.empty() ? 1.0 : std::max(1e-9, *std::max_element(v.volumes.begin(), v.volumes.end()));
}

}  // namespace

VoronoiWidget::VoronoiWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      summary_label(new QLabel(this)), radii_edit(new QLineEdit(this)), bins_spin(new QSpinBox(this)),
      element_combo(new QComboBox(this)), range_fields(new RangeFields(this)), auto_button(button("Auto", this)),
      calculate_button(button("Calculate and Plot", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  summary_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  radii_edit->setPlaceholderText("covalent radii");
  radii_edit->setToolTip("Radius per element (A), e.g. Si=0.4, O=1.35, or one for all; empty: covalent radii");
  bins_spin->setRange(1, 1000);
  bins_spin->setValue(50);
  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Element:", this));
  choice_row->addWidget(element_combo);
  choice_row->addWidget(new QLabel("Radii (A):", this));
  choice_row->addWidget(radii_edit, 1);
  choice_row->addWidget(new QLabel("#bins:", this));
  choice_row->addWidget(bins_spin);
  choice_row->addWidget(calculate_button);
  auto* range_row = new QHBoxLayout;
  range_row->addWidget(range_fields);
  range_row->addWidget(auto_button);
  range_row->addStretch();
  range_row->addWidget(save_image_button);
  range_row->addWidget(export_data_button);
  auto* plot_row = new QHBoxLayout;
  plot_row->addWidget(plot, 1);
  plot_row->addWidget(summary_label);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(plot_row, 1);
  layout->addWidget(dataset_label);
  layout->addLayout(choice_row);
  layout->addLayout(range_row);

  connect(element_combo, &QComboBox::activated, this, [this] {
    set_data();
    draw();
  });
  connect(bins_spin, &QSpinBox::valueChanged, this, [this] {
    set_data();
    draw();
  });
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(auto_button, &QPushButton::clicked, this, [this] {
    auto_scale();
    draw();
  });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  connect(range_fields, &RangeFields::return_pressed, this, [this] { draw(); });
  refresh_data_gui();
}

void VoronoiWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{element_combo, range_fields, auto_button, save_image_button,
                                                     export_data_button})
    w->setEnabled(with_data);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

void VoronoiWidget::empty_axes() {
  x.clear();
  y.clear();
  summary_label->clear();
  element_combo->clear();
  range_fields->set_x("0", "10");
  range_fields->set_y("0", "1");
  plot->clear();
  plot->set_x_limits(0, 10);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void VoronoiWidget::refresh_data_gui() {
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_axes();
  set_controls_enabled(false);
}

void VoronoiWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr) keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.analyses.get<core::StoredVoronoi>() && sr.atoms) {
    show_result();
    return;
  }
  empty_axes();
  set_controls_enabled(false);
}

void VoronoiWidget::show_result() {
  const auto& v = *settings_results->analyses.get<core::StoredVoronoi>();
  const auto& atoms = *settings_results->atoms;
  std::string summary = fmt::format("{:<6}{:>7}{:>11}{:>11}{:>11}{:>11}\n", "", "atoms", "mean A^3", "std A^3",
                                    "min A^3", "max A^3");
  double total = 0;
  for (const auto& [symbol, volumes] : volumes_by_element(atoms, v)) {
    if (volumes.empty()) continue;
    double sum = 0, sum2 = 0;
    for (const double x : volumes) sum += x;
    const double mean = sum / static_cast<double>(volumes.size());
    for (const double x : volumes) sum2 += (x - mean) * (x - mean);
    total += sum;
    const auto [lo, hi] = std::minmax_element(volumes.begin(), volumes.end());
    summary += fmt::format("{:<6}{:>7}{:>11.4f}{:>11.4f}{:>11.4f}{:>11.4f}\n", symbol, volumes.size(), mean,
                           std::sqrt(sum2 / static_cast<double>(volumes.size())), *lo, *hi);
  }
  summary += fmt::format("Sum of volumes: {:.4f} A^3", total);
  summary_label->setText(QString::fromStdString(summary));
  summary_label->setFont(QFont("Monospace"));
  radii_edit->setText(radii_text(atoms, v.radii));
  {
    const QSignalBlocker block(element_combo);
    const QString current = element_combo->currentText();
    element_combo->clear();
    for (const auto& symbol : atoms.symbols) element_combo->addItem(QString::fromStdString(symbol));
    const int keep = element_combo->findText(current);
    element_combo->setCurrentIndex(keep >= 0 ? keep : 0);
  }
  set_controls_enabled(true);
  set_data();
  draw();
}

bool VoronoiWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  try {
    const auto atoms = settings_results->atoms;
    computation::VoronoiSettings settings;
    if (!radii_edit->text().trimmed().isEmpty()) {
      const auto radii = radii_from_text(radii_edit->text());
      if (const double* one = std::get_if<double>(&radii))
        for (const auto& symbol : atoms->symbols) settings.radii[symbol] = *one;
      else if (const auto* map = std::get_if<std::map<std::string, double>>(&radii))
        settings.radii = *map;
    }
    core::VoronoiGroup result;
    if (!run_in_background(this, "Voronoi volumes", [&](util::Progress&) {
          result = computation::voronoi_group(computation::voronoi_volumes(*atoms, settings));
        }))
      return false;
    settings_results->analyses.get<core::StoredVoronoi>() = std::move(result);
  } catch (const std::exception& e) {
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::information(this, "Information",
                             QString("The Voronoi volumes cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  if (settings_results->filepath) {
    try {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file",
                        [&](util::Progress&) { session.save<core::StoredVoronoi>(); });
      announce_stored(core::StoredVoronoi::name);
    } catch (const std::exception& e) {
      msg::log(fmt::format("The Voronoi volumes could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

void VoronoiWidget::set_data() {
  x.clear();
  y.clear();
  if (!settings_results || !settings_results->atoms || !settings_results->analyses.get<core::StoredVoronoi>()) return;
  const auto& v = *settings_results->analyses.get<core::StoredVoronoi>();
  const std::string element = element_combo->currentText().toStdString();
  // One range for every element, from 0 to the largest volume of any atom.
  const int bins = bins_spin->value();
  const double width = largest_volume(v) / bins;
  x.resize(static_cast<std::size_t>(bins));
  y.assign(static_cast<std::size_t>(bins), 0.0);
  for (int b = 0; b < bins; ++b) x[static_cast<std::size_t>(b)] = (b + 0.5) * width;
  for (const auto& [symbol, volumes] : volumes_by_element(*settings_results->atoms, v))
    if (symbol == element)
      for (const double volume : volumes)
        y[std::min(static_cast<std::size_t>(bins - 1), static_cast<std::size_t>(volume / width))] += 1;
  auto_scale();
}

void VoronoiWidget::auto_scale() {
  if (y.empty()) return;
  const double largest = *std::max_element(y.begin(), y.end());
  if (largest == 0) return;
  const double width = x.size() > 1 ? x[1] - x[0] : 2 * x[0];
  range_fields->set_x("0", QString::fromStdString(fmt::format("{:.4g}", x.back() + width / 2)));
  range_fields->set_y("0", QString::fromStdString(fmt::format("{:.0f}", std::ceil(1.1 * largest))));
}

void VoronoiWidget::draw() {
  plot->clear();
  if (y.empty()) {
    plot->show_message("No volumes!", 24);
    plot->draw();
    return;
  }
  const double width = x.size() > 1 ? x[1] - x[0] : 2 * x[0];
  plot->add_bars(x, y, width, curve_color(0), 1.0, element_combo->currentText());
  plot->set_x_label("Voronoi volume (A^3)");
  plot->set_y_label("Atoms");
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  if (settings_results) dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

std::string VoronoiWidget::histogram_text() const {
  const auto& v = *settings_results->analyses.get<core::StoredVoronoi>();
  const auto by_element = volumes_by_element(*settings_results->atoms, v);
  const int bins = bins_spin->value();
  const double width = largest_volume(v) / bins;
  std::string text = fmt::format("# radical Voronoi volumes of {}: atoms per volume bin\n# from_A3 to_A3",
                                 settings_results->display_name());
  std::vector<std::vector<int>> counts;
  for (const auto& [symbol, volumes] : by_element) {
    text += " " + symbol;
    std::vector<int> c(static_cast<std::size_t>(bins), 0);
    for (const double volume : volumes) ++c[std::min(static_cast<std::size_t>(bins - 1), static_cast<std::size_t>(volume / width))];
    counts.push_back(c);
  }
  text += "\n";
  for (int b = 0; b < bins; ++b) {
    text += fmt::format("{:.6f} {:.6f}", b * width, (b + 1) * width);
    for (const auto& c : counts) text += fmt::format(" {}", c[static_cast<std::size_t>(b)]);
    text += "\n";
  }
  return text;
}

void VoronoiWidget::save_image() {
  if (!settings_results || !settings_results->analyses.get<core::StoredVoronoi>()) return;
  plot->save_image_dialog("./voronoi_volume_hist.png");
}

void VoronoiWidget::export_data() {
  if (!settings_results || !settings_results->analyses.get<core::StoredVoronoi>()) return;
  export_text_dialog(this, "Save Data", "./voronoi_volume_hist.txt", [this](const QString& path) {
    computation::write_plot_export(path.toStdString(), histogram_text());
  });
}

}  // namespace vitrel::gui
