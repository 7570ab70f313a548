#include "gui/plots/pages/network_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "computation/network_connectivity.hpp"
#include "computation/plot_export.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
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

std::vector<std::string> symbols_of(const QString& text) {
  std::vector<std::string> out;
  for (const QString& s : text.split(',', Qt::SkipEmptyParts))
    if (!s.trimmed().isEmpty()) out.push_back(s.trimmed().toStdString());
  return out;
}

QString joined(const std::vector<std::string>& symbols) {
  QStringList list;
  for (const auto& s : symbols) list << QString::fromStdString(s);
  return list.join(", ");
}

}  // namespace

NetworkWidget::NetworkWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      summary_label(new QLabel(this)), formers_edit(new QLineEdit(this)), anions_edit(new QLineEdit(this)),
      former_combo(new QComboBox(this)), range_fields(new RangeFields(this)), auto_button(button("Auto", this)),
      calculate_button(button("Calculate and Plot", this)), save_image_button(button("Save Image", this)),
      export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  summary_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  formers_edit->setPlaceholderText("Si, B, P, Ge, Al");
  anions_edit->setPlaceholderText("O");
  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Former:", this));
  choice_row->addWidget(former_combo);
  choice_row->addWidget(new QLabel("Formers:", this));
  choice_row->addWidget(formers_edit, 1);
  choice_row->addWidget(new QLabel("Anions:", this));
  choice_row->addWidget(anions_edit);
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

  connect(former_combo, &QComboBox::activated, this, [this] {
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

void NetworkWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{former_combo, range_fields, auto_button, save_image_button,
                                                     export_data_button})
    w->setEnabled(with_data);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

void NetworkWidget::empty_axes() {
  x.clear();
  y.clear();
  summary_label->clear();
  former_combo->clear();
  range_fields->set_x("-0.5", "6.5");
  range_fields->set_y("0", "1");
  plot->clear();
  plot->set_x_limits(-0.5, 6.5);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void NetworkWidget::refresh_data_gui() {
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_axes();
  set_controls_enabled(false);
}

void NetworkWidget::update_status(CompSettingResult& sr) {
  if (!settings_results || settings_results.get() != &sr) keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.analyses.get<core::StoredNetwork>()) {
    show_result();
    return;
  }
  empty_axes();
  set_controls_enabled(false);
}

std::string NetworkWidget::summary_text() const {
  const auto& n = *settings_results->analyses.get<core::StoredNetwork>();
  std::string text;
  for (std::size_t f = 0; f < n.formers.size(); ++f) {
    text += n.formers[f] + "\n";
    std::int64_t total = 0;
    for (std::size_t q = 0; q < n.q_counts.columns; ++q) total += n.q_counts(f, q);
    for (std::size_t q = 0; q < n.q_counts.columns; ++q) {
      const auto count = n.q_counts(f, q);
      text += fmt::format("Q{} {} {:.6f}\n", q, count, total ? static_cast<double>(count) / total : 0.0);
    }
    const auto around = n.anions_around[f];
    const double bridging = around ? static_cast<double>(n.bridging_around[f]) / around : 0.0;
    text += fmt::format("Bridging anions: {:.6f}\nNon-bridging anions: {:.6f}\n", bridging, around ? 1 - bridging : 0.0);
    std::int64_t corner = 0, edge = 0, face = 0;
    for (std::size_t row = 0; row < n.linkage.rows; ++row) {
      if (n.linkage(row, 0) != static_cast<std::int64_t>(f) && n.linkage(row, 1) != static_cast<std::int64_t>(f)) continue;
      corner += n.linkage(row, 2), edge += n.linkage(row, 3), face += n.linkage(row, 4);
    }
    text += fmt::format("Corner-sharing: {}\nEdge-sharing: {}\nFace-sharing: {}\n", corner, edge, face);
  }
  return text;
}

void NetworkWidget::show_result() {
  const auto& n = *settings_results->analyses.get<core::StoredNetwork>();
  summary_label->setText(QString::fromStdString(summary_text()).trimmed());
  formers_edit->setText(joined(n.formers));
  anions_edit->setText(joined(n.anions));
  {
    const QSignalBlocker block(former_combo);
    const QString current = former_combo->currentText();
    former_combo->clear();
    for (const auto& f : n.formers) former_combo->addItem(QString::fromStdString(f));
    const int keep = former_combo->findText(current);
    former_combo->setCurrentIndex(keep >= 0 ? keep : (n.formers.empty() ? -1 : 0));
  }
  set_controls_enabled(true);
  set_data();
  draw();
}

bool NetworkWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  try {
    const auto atoms = settings_results->atoms;
    computation::NetworkSettings settings;
    if (const auto formers = symbols_of(formers_edit->text()); !formers.empty())
      settings.formers = formers, settings.formers_given = true;
    if (const auto anions = symbols_of(anions_edit->text()); !anions.empty())
      settings.anions = anions, settings.anions_given = true;
    core::NetworkGroup result;
    if (!run_in_background(this, "Network connectivity", [&](util::Progress&) {
          result = computation::network_group(computation::network_connectivity(*atoms, settings));
        }))
      return false;
    settings_results->analyses.get<core::StoredNetwork>() = std::move(result);
  } catch (const std::exception& e) {
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::information(this, "Information", QString("The network connectivity cannot be computed:\n%1")
                                                      .arg(QString::fromStdString(e.what())));
    return false;
  }
  if (settings_results->filepath) {
    try {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file",
                        [&](util::Progress&) { session.save<core::StoredNetwork>(); });
      announce_stored(core::StoredNetwork::name);
    } catch (const std::exception& e) {
      msg::log(fmt::format("The network connectivity could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

void NetworkWidget::set_data() {
  x.clear();
  y.clear();
  if (!settings_results || !settings_results->analyses.get<core::StoredNetwork>()) return;
  const auto& n = *settings_results->analyses.get<core::StoredNetwork>();
  const int f = former_combo->currentIndex();
  if (f < 0 || static_cast<std::size_t>(f) >= n.formers.size()) return;
  std::int64_t total = 0;
  for (std::size_t q = 0; q < n.q_counts.columns; ++q) total += n.q_counts(static_cast<std::size_t>(f), q);
  for (std::size_t q = 0; q < n.q_counts.columns; ++q) {
    x.push_back(static_cast<double>(q));
    y.push_back(total ? static_cast<double>(n.q_counts(static_cast<std::size_t>(f), q)) / total : 0.0);
  }
  auto_scale();
}

void NetworkWidget::auto_scale() {
  if (y.empty()) return;
  const double largest = *std::max_element(y.begin(), y.end());
  range_fields->set_x("-0.5", QString::fromStdString(fmt::format("{:.1f}", x.back() + 0.5)));
  range_fields->set_y("0", QString::fromStdString(fmt::format("{:.3g}", largest > 0 ? 1.1 * largest : 1.0)));
}

void NetworkWidget::draw() {
  plot->clear();
  if (y.empty()) {
    plot->show_message("No formers!", 24);
    plot->draw();
    return;
  }
  plot->add_bars(x, y, 0.8, curve_color(0), 1.0, former_combo->currentText());
  plot->set_x_label("n of Q^n (bridging anions)");
  plot->set_y_label("Fraction of formers");
  plot->apply_limits(*range_fields);
  plot->show_legend(true);
  if (settings_results) dataset_label->setText(QString::fromStdString(settings_results->display_name()));
  plot->draw();
}

void NetworkWidget::save_image() {
  if (!settings_results || !settings_results->analyses.get<core::StoredNetwork>()) return;
  plot->save_image_dialog("./network_qn.png");
}

void NetworkWidget::export_data() {
  if (!settings_results || !settings_results->analyses.get<core::StoredNetwork>()) return;
  export_text_dialog(this, "Save Data", "./network_qn.txt", [this](const QString& path) {
    computation::write_plot_export(path.toStdString(), summary_text());
  });
}

}  // namespace vitrel::gui
