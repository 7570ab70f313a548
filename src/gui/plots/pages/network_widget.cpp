/*
 * Shows the Q^n distribution of one network former as bars, with a table and an anion line for the
 * whole network, and runs the calculation behind them. The record stored in the session is the
 * single source: on_calculate() replaces it, show_result() fills the widgets from it, and draw()
 * and write_data() read it again instead of keeping copies. Code that dereferences the record
 * relies on its caller having checked that it exists. Without a record the page falls back to
 * empty_page().
 */
#include "gui/plots/pages/network_widget.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "computation/network_connectivity.hpp"
#include "computation/plot_export.hpp"
#include "core/atoms.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/plots/local_export.hpp"
#include "gui/plots/pages/network_page_data.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/plots/text_export_dialog.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {

// Auto-default is switched off because in a dialog such a button would be pressed by Enter typed
// in a line edit.
QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

QString join(const std::vector<std::string>& symbols) {
  QStringList list;
  for (const auto& s : symbols) list << QString::fromStdString(s);
  return list.join(",");
}

// "Si, B" -> {"Si", "B"}; empty text: none given.
std::vector<std::string> symbols_of(const QString& text) {
  std::vector<std::string> symbols;
  // SkipEmptyParts drops only parts of zero length, so a part made of blanks has to be caught
  // after trimming: "Si, ,B" gives Si and B.
  for (const QString& part : text.split(',', Qt::SkipEmptyParts))
    if (const QString s = part.trimmed(); !s.isEmpty()) symbols.push_back(s.toStdString());
  return symbols;
}

QTableWidgetItem* cell(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  // Only the editable flag is removed, so cells can still be selected. The table takes ownership
  // of the item once it is set.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

NetworkWidget::NetworkWidget(QWidget* parent, WindowServices* main_window)
    : PlotPage(parent, main_window), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      convention_label(new QLabel(q_convention, this)), anions_label(new QLabel(this)),
      table(new QTableWidget(0, 7, this)), former_combo(new QComboBox(this)), formers_edit(new QLineEdit(this)),
      anions_edit(new QLineEdit(this)), calculate_button(button("Calculate and Plot", this)),
      save_image_button(button("Save Image", this)), export_data_button(button("Export Data", this)) {
  setEnabled(true);
  dataset_label->setAlignment(Qt::AlignCenter);
  convention_label->setAlignment(Qt::AlignCenter);
  convention_label->setWordWrap(true);
  anions_label->setAlignment(Qt::AlignCenter);
  table->setHorizontalHeaderLabels(
      {"Former", "Q^n fractions (n = 0, 1, ...)", "Bridging", "Non-bridging", "Corner", "Edge", "Face"});
  table->horizontalHeaderItem(4)->setToolTip("Polyhedron pairs sharing one anion");
  table->horizontalHeaderItem(5)->setToolTip("Polyhedron pairs sharing two anions");
  table->horizontalHeaderItem(6)->setToolTip("Polyhedron pairs sharing three or more anions");
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table->setMaximumHeight(110);
  // The placeholders are taken from the defaults in NetworkSettings, the same ones on_calculate()
  // leaves in place when a field is empty.
  formers_edit->setPlaceholderText(join(computation::NetworkSettings::default_formers()));
  former_combo->setToolTip("The network former whose Q^n distribution is plotted");
  formers_edit->setToolTip("Network former elements; empty: those of Si, B, P, Ge, Al in the structure");
  anions_edit->setPlaceholderText(join(computation::NetworkSettings::default_anions()));
  anions_edit->setToolTip("Anion elements; empty: O");

  auto* choice_row = new QHBoxLayout;
  choice_row->addWidget(new QLabel("Formers:", this));
  choice_row->addWidget(formers_edit);
  choice_row->addWidget(new QLabel("Anions:", this));
  choice_row->addWidget(anions_edit);
  choice_row->addStretch();
  choice_row->addWidget(calculate_button);
  auto* plot_row = new QHBoxLayout;
  plot_row->addWidget(new QLabel("Former:", this));
  plot_row->addWidget(former_combo);
  plot_row->addStretch();
  plot_row->addWidget(save_image_button);
  plot_row->addWidget(export_data_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  layout->addWidget(convention_label);
  layout->addWidget(table);
  layout->addWidget(anions_label);
  layout->addLayout(choice_row);
  layout->addLayout(plot_row);

  // activated is emitted for a choice by the user only, so refilling the list in show_result()
  // does not trigger a drawing by itself.
  connect(former_combo, &QComboBox::activated, this, [this] { draw(); });
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
  connect(export_data_button, &QPushButton::clicked, this, [this] { export_data(); });
  // Runs last because it touches nearly all the widgets and sets the state of the controls.
  refresh_data_gui();
}

// Two conditions are kept apart: the former list and the exports need a result, while the
// calculation and its input fields need only a structure. That is why a page without a result can
// still be calculated when this is called with false.
void NetworkWidget::set_controls_enabled(bool with_data) {
  for (QWidget* w : std::initializer_list<QWidget*>{former_combo, save_image_button, export_data_button})
    w->setEnabled(with_data);
  const bool structure = settings_results && settings_results->atoms;
  for (QWidget* w : std::initializer_list<QWidget*>{calculate_button, formers_edit, anions_edit})
    w->setEnabled(structure);
}

void NetworkWidget::empty_page() {
  former_combo->clear();
  table->setRowCount(0);
  anions_label->clear();
  plot->clear();
  // Half a unit is left on either side of n = 0 to 4, so the empty axes match those of a plot with
  // five bars.
  plot->set_x_limits(-0.5, 4.5);
  plot->set_y_limits(0, 1);
  plot->draw();
}

void NetworkWidget::refresh_data_gui() {
  // The pointer is dropped before set_controls_enabled(), which looks at it to decide whether a
  // calculation can be started.
  settings_results = nullptr;
  dataset_label->setText("No data loaded.");
  empty_page();
  set_controls_enabled(false);
}

void NetworkWidget::structure_changed(const SettingsResultsPtr& sr) {
  // Another structure starts from the defaults: its elements may differ.
  if (sr != settings_results) {
    // The fields are cleared only for a different result object, compared before the base class
    // receives the new one. A repeated notice for the same structure keeps what the user typed.
    formers_edit->clear();
    anions_edit->clear();
  }
  PlotPage::structure_changed(sr);
}

void NetworkWidget::update_status(CompSettingResult& sr) {
  // show_result() reads settings_results and not the argument, so the member has to refer to the
  // same result before going on.
  if (!settings_results || settings_results.get() != &sr) keep_if_current(sr);
  dataset_label->setText(QString::fromStdString(sr.display_name()));
  if (sr.analyses.get<core::StoredNetwork>()) {
    show_result();
    return;
  }
  empty_page();
  set_controls_enabled(false);
}

// Requires a stored network in settings_results. It rebuilds every widget from that record, and
// ends with draw(), which depends on the former list filled here.
void NetworkWidget::show_result() {
  const auto& network = *settings_results->analyses.get<core::StoredNetwork>();
  const NetworkSummary s = network_summary(network);
  // The choice is remembered by name, as the list is about to be cleared and a former may get
  // another position. If it is gone the first former is taken, and -1 marks an empty list.
  const QString former = former_combo->currentText();
  {
    const QSignalBlocker block(former_combo);
    former_combo->clear();
    // Items are added in the order of s.formers, because draw() uses the position in the list as
    // an index into that vector.
    for (const auto& f : s.formers) former_combo->addItem(QString::fromStdString(f.former));
    const int kept = former_combo->findText(former);
    former_combo->setCurrentIndex(kept >= 0 ? kept : (s.formers.empty() ? -1 : 0));
  }
  // The fields now show the elements the record was computed with. A later calculation passes them
  // on as given ones unless the user clears the fields.
  formers_edit->setText(join(network.formers));
  anions_edit->setText(join(network.anions));
  table->setRowCount(static_cast<int>(s.formers.size()));
  for (std::size_t r = 0; r < s.formers.size(); ++r) {
    const auto& f = s.formers[r];
    std::string q;
    for (std::size_t n = 0; n < f.q_fractions.size(); ++n)
      q += fmt::format("{}Q{} {:.4f}", n ? "  " : "", n, f.q_fractions[n]);
    const int row = static_cast<int>(r);
    table->setItem(row, 0, cell(f.former));
    table->setItem(row, 1, cell(q));
    table->setItem(row, 2, cell(fmt::format("{:.4f}", f.bridging)));
    table->setItem(row, 3, cell(fmt::format("{:.4f}", f.non_bridging)));
    table->setItem(row, 4, cell(std::to_string(f.corner)));
    table->setItem(row, 5, cell(std::to_string(f.edge)));
    table->setItem(row, 6, cell(std::to_string(f.face)));
  }
  const auto share = [](std::int64_t part, std::int64_t whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
  };
  anions_label->setText(QString::fromStdString(
      fmt::format("All anions ({}): {} — bridging {:.4f}, non-bridging {:.4f}, bonded to no former {:.4f}",
                  join(network.anions).toStdString(), s.anions, share(s.bridging, s.anions),
                  share(s.non_bridging, s.anions), share(s.free_anions, s.anions))));
  set_controls_enabled(true);
  draw();
}

// Collects the settings, computes on a worker, stores the record, saves it when the session has a
// file, and shows it. A failed save is only logged: the record stays in memory, is displayed, and
// the result is still true.
bool NetworkWidget::on_calculate() {
  if (!settings_results || !settings_results->atoms) return false;
  computation::NetworkSettings settings;
  if (auto formers = symbols_of(formers_edit->text()); !formers.empty()) {
    settings.formers = std::move(formers);
    // The flag tells the computation that the elements were typed and not taken from the defaults;
    // with an empty field both the list and the flag stay untouched.
    settings.formers_given = true;
  }
  if (auto anions = symbols_of(anions_edit->text()); !anions.empty()) {
    settings.anions = std::move(anions);
    settings.anions_given = true;
  }
  auto& session = *settings_results;
  try {
    // On a worker behind the progress window; the record changes only on success.
    std::optional<core::NetworkGroup> result;
    const auto atoms = session.atoms;
    // The lambda writes to the local result, so a run that returns false or throws leaves the
    // earlier record in the session as it was.
    if (!run_in_background(this, "Network connectivity", [&](util::Progress&) {
          result = computation::network_group(computation::network_connectivity(*atoms, settings));
        }))
      return false;
    session.analyses.get<core::StoredNetwork>() = std::move(result);
  } catch (const std::exception& e) {
    msg::log(e.what(), msg::LEVEL_ERROR);
    QMessageBox::warning(this, "Network connectivity",
                         QString("The network connectivity cannot be computed:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  if (session.filepath) {
    try {
      run_in_background(this, "Saving the results file", [&](util::Progress&) { session.save<core::StoredNetwork>(); });
      announce_stored(core::StoredNetwork::name);
    } catch (const std::exception& e) {
      msg::log(fmt::format("The network connectivity could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  show_result();
  return true;
}

void NetworkWidget::draw() {
  plot->clear();
  const auto* network =
      settings_results ? &settings_results->analyses.get<core::StoredNetwork>() : nullptr;
  // The index is -1 when the list is empty, which is treated like a missing record and must not
  // reach the vector access below.
  const int f = former_combo->currentIndex();
  if (!network || !*network || f < 0) {
    plot->show_message("No network formers!", 24);
    plot->draw();
    return;
  }
  const NetworkSummary s = network_summary(**network);
  const auto& former = s.formers[static_cast<std::size_t>(f)];
  std::vector<double> x, y;
  for (std::size_t n = 0; n < former.q_fractions.size(); ++n) {
    x.push_back(static_cast<double>(n));
    y.push_back(former.q_fractions[n]);
  }
  plot->add_bars(x, y, 0.8, curve_color(0), 1.0, QString::fromStdString(former.former));
  plot->set_x_label("n of Q^n (bridging anions per former)");
  plot->set_y_label("Fraction of formers");
  // At least four positions are shown and the right edge lies half a unit after the last bar: five
  // fractions end at 4.5, seven at 6.5, and two still give 3.5.
  plot->set_x_limits(-0.5, std::max<double>(4, static_cast<double>(x.size())) - 0.5);
  // The small margin keeps a bar of height 1 off the upper frame.
  plot->set_y_limits(0, 1.05);
  plot->show_legend(true);
  plot->draw();
}

void NetworkWidget::save_image() {
  if (!settings_results || !settings_results->analyses.get<core::StoredNetwork>()) return;
  plot->save_image_dialog("./network_qn.png");
}

void NetworkWidget::export_data() {
  if (!settings_results || !settings_results->analyses.get<core::StoredNetwork>()) return;
  export_text_dialog(this, "Save Data", "./network.txt", [this](const QString& path) { write_data(path); });
}

// Does not check for a result itself; export_data() does so before opening the dialog, and other
// callers need the same check.
void NetworkWidget::write_data(const QString& path) const {
  const auto& sr = *settings_results;
  // A null pointer stands for a missing structure as well as for a structure without bond lengths.
  const core::BondLengths* lengths = sr.atoms && sr.atoms->bond_lengths ? &*sr.atoms->bond_lengths : nullptr;
  computation::write_plot_export(path.toStdString(), network_export_text(*sr.analyses.get<core::StoredNetwork>(),
                                                                         sr.display_name(), bond_length_text(lengths)));
}

}  // namespace vitrel::gui
