/*
 * Turns rows of centre, corner and largest distance into drawn polyhedra and tetrahedral order
 * values. update_results fills the combo boxes and the table from a structure; adding, removing
 * and editing rows touch only the page until visualize reads the whole table. visualize builds the
 * mesh first and the order values second, so the drawing can stand even if the second step is
 * cancelled or fails. Opacity and colour changes reach the scene at once, but the parameter record
 * gets them only through save. selected_row ties the clicked row to remove and to the distance
 * field.
 */
#include "gui/tabs/edit/polyhedron_widget.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include <fmt/format.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/tetrahedral_dialog.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/window_services.hpp"
#include "pipeline/local_structure.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui::tabs::edit {

namespace msg = util::messages;

namespace {

QString distance_text(double v) { return QString::fromStdString(fmt::format("{:>5.3f}", v)); }

// Accepts zero and negative numbers, so callers that need a distance test the sign themselves.
// Infinity and NaN count as no number.
std::optional<double> number_in(const QString& text) {
  const auto value = util::parse_double(text.trimmed().toStdString());
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// In a dialog, an auto-default button is pressed by Return. Turning that off leaves Return in the
// distance field to its own returnPressed handler.
QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

// The cast drops the fraction: 0.5 * 255 = 127.5 becomes 127, and 1.0 becomes 255.
Rgb255 to_255(const std::array<double, 3>& rgb) {
  return {static_cast<int>(rgb[0] * 255), static_cast<int>(rgb[1] * 255), static_cast<int>(rgb[2] * 255)};
}

}  // namespace

PolyhedronWidget::PolyhedronWidget(QWidget* parent, WindowServices* main_window, BondsWidget* bonds)
    : QWidget(parent), main_window(main_window), bonds(bonds), center_combo(new QComboBox(this)),
      corner_combo(new QComboBox(this)), max_edit(new QLineEdit("0.000", this)), add_button(button("Add", this)),
      table(new QTableWidget(0, 3, this)), visualize_button(button("Visualize", this)),
      remove_button(button("Remove from the list", this)), opacity_slider(new QSlider(Qt::Horizontal, this)),
      opacity_text(new QLabel(this)), color_button(new ColorButton(this)), plot_button(button("Plot (q-value)", this)) {
  auto* choose = new QGroupBox("Choose center and corner atoms", this);
  auto* choose_row = new QHBoxLayout(choose);
  choose_row->addWidget(new QLabel("Center:", choose));
  choose_row->addWidget(center_combo);
  choose_row->addWidget(new QLabel("Corner:", choose));
  choose_row->addWidget(corner_combo);
  choose_row->addWidget(new QLabel("Max (Å):", choose));
  max_edit->setToolTip("Largest distance from the centre to a corner, in Å");
  choose_row->addWidget(max_edit);
  choose_row->addWidget(add_button);

  table->setHorizontalHeaderLabels({"Center", "Corner", "Max (Å)"});
  for (int c = 0; c < 3; ++c) table->setColumnWidth(c, 80);
  table->verticalHeader()->hide();

  auto* list_buttons = new QHBoxLayout;
  list_buttons->addWidget(visualize_button);
  list_buttons->addWidget(remove_button);

  auto* appearance = new QGroupBox("Appearance", this);
  auto* form = new QFormLayout(appearance);
  auto* opacity_row = new QHBoxLayout;
  opacity_slider->setRange(0, 100);
  opacity_row->addWidget(opacity_slider, 1);
  opacity_row->addWidget(opacity_text);
  opacity_slider->setToolTip("Opacity of the polyhedra from 0 (transparent) to 1 (opaque), no unit");
  center_combo->setToolTip("Element of the atoms at the centres of the polyhedra");
  corner_combo->setToolTip("Element of the atoms at their corners");
  form->addRow("Opacity :", opacity_row);
  form->addRow("Color :", color_button);

  auto* order = new QGroupBox("Tetrahedral order", this);
  auto* order_row = new QHBoxLayout(order);
  order_row->addWidget(plot_button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(choose);
  layout->addWidget(table, 1);
  layout->addLayout(list_buttons);
  layout->addWidget(appearance);
  layout->addWidget(order);

  if (main_window && main_window->scene()) {
    // Rounding matters because 0.29 * 100 is slightly below 29 in floating point, and a plain cast
    // would give 28. The slider is set before its signal is connected, so this start value isn't
    // sent back to the scene.
    const int start = static_cast<int>(std::lround(main_window->scene()->polyhedron_opacity * 100));
    opacity_slider->setValue(start);
    opacity_text->setText(QString::fromStdString(fmt::format("{:.2f}", start / 100.0)));
    color_button->set_color(to_255(main_window->scene()->polyhedron_color));
  }

  // activated fires only on a user's choice, so filling or clearing the combo boxes in code
  // doesn't overwrite the distance field.
  connect(center_combo, &QComboBox::activated, this, [this] { elem_changed(); });
  connect(corner_combo, &QComboBox::activated, this, [this] { elem_changed(); });
  connect(max_edit, &QLineEdit::returnPressed, this, [this] { add(); });
  connect(add_button, &QPushButton::clicked, this, [this] { add(); });
  connect(visualize_button, &QPushButton::clicked, this, [this] { visualize(); });
  connect(remove_button, &QPushButton::clicked, this, [this] { remove(); });
  connect(plot_button, &QPushButton::clicked, this, [this] { plot_q(); });
  connect(table, &QTableWidget::cellClicked, this, [this](int r, int c) { on_cell_clicked(r, c); });
  connect(table, &QTableWidget::cellChanged, this, [this](int r, int c) { on_cell_changed(r, c); });
  // valueChanged fires for drags and for setValue alike; slider position 35 gives the text "0.35"
  // and the opacity 0.35.
  connect(opacity_slider, &QSlider::valueChanged, this, [this](int v) {
    opacity_text->setText(QString::fromStdString(fmt::format("{:.2f}", v / 100.0)));
    // The constructor parameter has the same name as the member and isn't captured, hence the
    // explicit this.
    if (this->main_window) {
      this->main_window->scene()->polyhedron_opacity = v / 100.0;
      this->main_window->scene()->set_polyhedron_opacity(v / 100.0);
    }
    render();
  });
  connect(color_button, &QPushButton::clicked, this, [this] {
    if (!color_button->choose() || !this->main_window) return;
    const auto c = color_button->color();
    Visualization& vis = *this->main_window->scene();
    vis.polyhedron_color = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
    vis.set_polyhedron_color(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
    render();
  });
}

void PolyhedronWidget::render() {
  if (main_window) main_window->render_view();
}

void PolyhedronWidget::report(const QString& text) {
  msg::log(text.toStdString(), msg::LEVEL_ERROR);
  QMessageBox::warning(this, "Polyhedra", text);
}

// Empties the page but leaves the distance field and the appearance controls alone. The selection
// is reset so that remove can't act on a row number that belonged to the previous table.
void PolyhedronWidget::refresh() {
  center_combo->clear();
  corner_combo->clear();
  const QSignalBlocker block(table);
  table->setRowCount(0);
  selected_row = selected_column = -1;
}

// A null structure is stored too and leaves the page empty. The combo boxes need only atoms; rows
// appear only if the structure already holds tetrahedra data, whose pairs and distances are shown
// again.
void PolyhedronWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  refresh();
  if (!sr || !sr->atoms) return;
  for (const std::string& symbol : sr->atoms->elements_kind) {
    center_combo->addItem(QString::fromStdString(symbol));
    corner_combo->addItem(QString::fromStdString(symbol));
  }
  if (!sr->tetrahedra) return;
  // The blocker inside refresh has ended by now, and each setItem would emit cellChanged while the
  // row is still incomplete.
  const QSignalBlocker block(table);
  for (const auto& cc : sr->tetrahedra->list_cc_dist) {
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(cc.center)));
    table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(cc.corner)));
    table->setItem(row, 2, new QTableWidgetItem(distance_text(cc.max_distance)));
    // The pair identifies the row, so only the distance stays editable.
    for (int c = 0; c < 2; ++c) table->item(row, c)->setFlags(table->item(row, c)->flags() & ~Qt::ItemIsEditable);
  }
}

// Rebuilds the record's pair list from the table, as strings like "Si-O"; the distances aren't
// part of those strings. Creates the polyhedron record on first use.
void PolyhedronWidget::save() {
  if (!settings_results || !settings_results->config_vis) return;
  auto& config = *settings_results->config_vis;
  if (!config.polyhedron) config.init_polyhedron();
  auto& record = *config.polyhedron;
  record.pairs.clear();
  for (int row = 0; row < table->rowCount(); ++row)
    record.pairs.push_back(table->item(row, 0)->text().toStdString() + "-" + table->item(row, 1)->text().toStdString());
  record.opacity = opacity_slider->value() / 100.0;
  record.color = color_button->color();
}

// The pair matches in either order, so choosing O and Si finds a row Si, O. The first matching row
// ends a search; if its distance isn't a number, the search counts as failed and the bond table is
// tried. With no result the field keeps its text.
void PolyhedronWidget::elem_changed() {
  const QString a = center_combo->currentText(), b = corner_combo->currentText();
  auto search = [&](QTableWidget* t, int column) -> std::optional<double> {
    for (int row = 0; t && row < t->rowCount(); ++row) {
      const QString x = t->item(row, 0)->text(), y = t->item(row, 1)->text();
      if ((x == a && y == b) || (x == b && y == a)) return number_in(t->item(row, column)->text());
    }
    return std::nullopt;
  };
  auto found = search(table, 2);
  if (!found && bonds) found = search(bonds->table, 2);
  if (found) max_edit->setText(distance_text(*found));
}

// Also returns false for zero, negative numbers and empty combo boxes. The order of the pair
// counts here, unlike in elem_changed: adding O, Si beside Si, O makes a second row, while adding
// Si, O again only replaces that row's distance. The field is normalised as well, so "2" becomes
// "2.000".
bool PolyhedronWidget::add() {
  const auto value = number_in(max_edit->text());
  if (!value || *value <= 0) {
    report(QString("Max must be a positive number, not \"%1\".").arg(max_edit->text()));
    return false;
  }
  const QString a = center_combo->currentText(), b = corner_combo->currentText();
  if (a.isEmpty() || b.isEmpty()) return false;
  max_edit->setText(distance_text(*value));
  // Changing the distance of the selected row would otherwise call on_cell_changed.
  const QSignalBlocker block(table);
  for (int row = 0; row < table->rowCount(); ++row)
    if (table->item(row, 0)->text() == a && table->item(row, 1)->text() == b) {
      table->item(row, 2)->setText(distance_text(*value));
      return true;
    }
  const int row = table->rowCount();
  table->insertRow(row);
  table->setItem(row, 0, new QTableWidgetItem(a));
  table->setItem(row, 1, new QTableWidgetItem(b));
  table->setItem(row, 2, new QTableWidgetItem(distance_text(*value)));
  for (int c = 0; c < 2; ++c) table->item(row, c)->setFlags(table->item(row, c)->flags() & ~Qt::ItemIsEditable);
  return true;
}

void PolyhedronWidget::remove() {
  if (selected_row < 0 || selected_row >= table->rowCount()) return;
  table->removeRow(selected_row);
  // The rows below have moved up by one, so keeping the old number would let a second click remove
  // a row the user never chose.
  selected_row = selected_column = -1;
  elem_changed();
}

void PolyhedronWidget::on_cell_clicked(int row, int column) {
  selected_row = row;
  selected_column = column;
  if (const auto value = number_in(table->item(row, 2)->text())) max_edit->setText(distance_text(*value));
}

// Rewrites a typed distance with three decimals, "1.9" as "1.900", and copies it to the field.
// Text that isn't a number stays in the cell, and visualize rejects it later.
void PolyhedronWidget::on_cell_changed(int row, int column) {
  if (column != 2 || filling_ || row != selected_row) return;
  const auto value = number_in(table->item(row, 2)->text());
  if (!value) return;
  // setText emits cellChanged again; the flag makes that nested call return at once.
  filling_ = true;
  table->item(row, 2)->setText(distance_text(*value));
  filling_ = false;
  max_edit->setText(distance_text(*value));
}

// Returns nothing for an empty table, an invalid distance or a cancelled mesh. Once the polyhedra
// are drawn it returns their number, even if the order calculation is then cancelled or throws.
std::optional<int> PolyhedronWidget::visualize() {
  if (!settings_results || !settings_results->atoms || !main_window) return std::nullopt;
  auto* view_tab = main_window->view_tab();
  // An empty table is the way to take the polyhedra off the drawing: the View tab's check box is
  // cleared and locked.
  if (table->rowCount() == 0) {
    view_tab->tetrahedra_check->setEnabled(false);
    view_tab->tetrahedra_check->setChecked(false);
    settings_results->vis_settings.show_tetrahedra = false;
    main_window->scene()->update_scene();
    render();
    return std::nullopt;
  }
  // Every distance is checked before anything is drawn.
  std::vector<computation::CenterCorner> triples;
  for (int row = 0; row < table->rowCount(); ++row) {
    const auto value = number_in(table->item(row, 2)->text());
    if (!value || *value <= 0) {
      report(QString("Max of row %1 must be a positive number, not \"%2\".").arg(row + 1).arg(table->item(row, 2)->text()));
      return std::nullopt;
    }
    triples.push_back({table->item(row, 0)->text().toStdString(), table->item(row, 1)->text().toStdString(),
                       table->item(row, 2)->text().trimmed().toStdString(), *value});
  }
  // Parallel lists: entry i of distances is the limit for entry i of pairs.
  std::vector<std::string> pairs;
  std::vector<double> distances;
  for (const auto& t : triples) {
    pairs.push_back(t.center + "-" + t.corner);
    distances.push_back(t.max_distance);
  }
  // The corners and hulls on a worker (a million-atom model has ~350 000
  // polyhedra); Cancel leaves the drawing as it was.
  Visualization& scene = *main_window->scene();
  PolyhedronMesh mesh;
  // This shared pointer keeps the atoms alive while the worker reads them. If the scene has no
  // atoms, the mesh stays empty.
  if (const std::shared_ptr<core::Atoms> drawing = scene.atoms) {
    // The worker writes to a local mesh by reference, not to the scene, which is why a cancelled
    // run leaves the drawing unchanged.
    if (!run_in_background(this, "Coordination polyhedra", [&](util::Progress& progress) {
          mesh = Visualization::build_polyhedra(*drawing, pairs, distances, progress);
        })) {
      msg::log("Drawing the polyhedra was cancelled; the drawing is as it was.", msg::LEVEL_INFO);
      return std::nullopt;
    }
  }
  VisualizationSettings& vs = settings_results->vis_settings;
  vs.show_tetrahedra = true;
  // Cavity display is switched off in the same step, before update_scene applies the flags.
  vs.show_cavity_domains = vs.show_surface_cavities = vs.show_center_cavities = false;
  const int drawn = scene.draw_polyhedra(std::move(mesh), pairs);
  view_tab->tetrahedra_check->setEnabled(true);
  view_tab->tetrahedra_check->setChecked(true);
  main_window->scene()->update_scene();
  render();

  try {
    // On a worker with progress and Cancel; Cancel keeps the previous order values.
    auto& session = *settings_results;
    if (!run_in_background(this, "Tetrahedral order", [&](util::Progress& progress) {
          pipeline::calculate_tetrahedra(session, triples, progress);
        })) {
      // The new polyhedra are already on screen, so their pairs and appearance are recorded
      // although the order values weren't renewed.
      save();
      return drawn;
    }
    const core::TetrahedraGroup& result = *settings_results->tetrahedra;
    std::size_t computed = 0;
    // Entry i of list_q holds the order values for pair i; the loop ends with the shorter list.
    for (std::size_t i = 0; i < result.list_cc_dist.size() && i < result.list_q.size(); ++i) {
      msg::log(computation::tetrahedra_count_message(result.list_cc_dist[i], result.list_q[i].size()), msg::LEVEL_INFO);
      computed += result.list_q[i].size();
    }
    // The two counts differ by design; say why so that neither looks wrong.
    if (computed != static_cast<std::size_t>(drawn))
      msg::log("Drawn: centres with four or more corners inside the cell; tetrahedral order: centres with exactly "
               "four corners, across the cell boundary too.",
               msg::LEVEL_INFO);
    // Only a structure with a file path has its values saved; the results tab is extended after
    // the save call.
    if (settings_results->filepath) {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file", [&](util::Progress&) { session.save_tetrahedra(); });
      main_window->append_result_file_tab("tetrahedra");
    }
  } catch (const std::exception& e) {
    // The drawing was finished before the try block, so after this message the page state is still
    // saved and the count returned.
    report(QString("The tetrahedral order could not be computed:\n%1").arg(QString::fromStdString(e.what())));
  }
  save();
  return drawn;
}

void PolyhedronWidget::plot_q() {
  if (!settings_results || !settings_results->tetrahedra) return;
  dialogs::TetrahedralDialog dialog(this, *settings_results->tetrahedra, settings_results->display_name());
  dialog.exec();
}

}  // namespace vitrel::gui::tabs::edit
