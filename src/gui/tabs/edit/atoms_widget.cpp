/*
 * Keeps the page's controls, the scene's atom style and the atoms record of the session's drawing
 * configuration in step. update_results() rebuilds the rows with the scene's colours, then
 * update_param() lays the record's values over them and save() writes the outcome back. A change
 * by the user is put into the record and the scene, then drawn, and reported through style_edited
 * last, so a listener finds both already up to date.
 */
#include "gui/tabs/edit/atoms_widget.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vtkLookupTable.h>

#include <fmt/format.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/edit_history.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::edit {

AtomsWidget::AtomsWidget(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), element_combo(new QComboBox(this)),
      table(new QTableWidget(0, 3, this)), opacity(new SliderField(this, 100, 2)), radius(new SliderField(this, 100, 2)) {
  auto* element_group = new QGroupBox(this);
  auto* element_row = new QHBoxLayout(element_group);
  element_row->addWidget(new QLabel("Element:", element_group));
  element_row->addWidget(element_combo, 1);

  table->setHorizontalHeaderLabels({"Element", "Number", "Color"});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto* appearance = new QGroupBox("Appearance", this);
  auto* form = new QFormLayout(appearance);
  form->addRow("Opacity :", opacity);
  form->addRow("Radius scale factor :", radius);
  element_combo->setToolTip("The element whose colour is set");
  opacity->setToolTip("Opacity from 0 (transparent) to 1 (opaque), no unit; Return in the field applies a typed value");
  radius->setToolTip("Drawn atom radius as a multiple of the element's van der Waals radius (no unit, 0 ... 1)");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(element_group);
  layout->addWidget(table, 1);
  layout->addWidget(appearance);

  // Without a scene the fields start at 1.0 and 0.3, the same values update_param() gives a
  // configuration that has no atoms record.
  const Visualization* vis = main_window ? main_window->scene() : nullptr;
  const double start_opacity = vis ? vis->atom_opacity : 1.0;
  const double start_radius = vis ? vis->atomic_radius_scale_factor : 0.3;
  // Both fields are filled before on_value is assigned, so the starting values cannot reach the
  // scene or be reported as an edit.
  opacity->set_quietly(start_opacity);
  radius->set_quietly(start_radius);
  // Without an atoms record the value still goes to the scene; it is just not stored.
  opacity->on_value = [this](double v) {
    if (settings_results && settings_results->config_vis && settings_results->config_vis->atoms)
      settings_results->config_vis->atoms->opacity = v;
    // The member is named through this-> because the constructor's parameter of the same name
    // hides it and is not captured.
    if (this->main_window) this->main_window->scene()->set_atom_opacity(v);
    render();
    if (style_edited) style_edited("Atom opacity", MERGE_ATOM_OPACITY);
  };
  radius->on_value = [this](double v) {
    if (settings_results && settings_results->config_vis && settings_results->config_vis->atoms)
      settings_results->config_vis->atoms->scale_factor = v;
    if (this->main_window) this->main_window->scene()->set_radius_scale_factor(v);
    render();
    if (style_edited) style_edited("Atom size", MERGE_ATOM_RADIUS);
  };
}

// The atomic number is the index into the scene's lookup table. Without a scene, or with a number
// past the table's end, the result is black. Components are cut, not rounded: 0.5 gives 127.5 and
// so 127.
std::array<int, 3> AtomsWidget::element_rgb(const std::string& symbol) const {
  const int z = atomic_number(symbol);
  const Visualization* vis = main_window ? main_window->scene() : nullptr;
  if (!vis || z >= vis->lut->GetNumberOfTableValues()) return {0, 0, 0};
  double rgba[4];
  vis->lut->GetTableValue(z, rgba);
  return {static_cast<int>(rgba[0] * 255), static_cast<int>(rgba[1] * 255), static_cast<int>(rgba[2] * 255)};
}

void AtomsWidget::render() {
  if (main_window) main_window->render_view();
}

ColorButton* AtomsWidget::color_button(int row) const {
  // The cast is unchecked, so column 2 may hold nothing but ColorButton widgets. A row without a
  // widget gives null.
  return static_cast<ColorButton*>(table->cellWidget(row, 2));
}

void AtomsWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  // Clearing comes before the test for atoms, so a null session leaves an empty page instead of
  // the previous structure's elements.
  refresh();
  if (!sr || !sr->atoms) return;
  for (const auto& [symbol, count] : sr->atoms->numbers) {
    const int row = table->rowCount();
    table->insertRow(row);
    element_combo->addItem(QString::fromStdString(symbol));
    table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(symbol)));
    table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(fmt::format("{:>d}", count))));
    auto* button = new ColorButton(table, element_rgb(symbol));
    // The captured row number stays right because this class only appends rows and removes them
    // all at once in refresh().
    QObject::connect(button, &QPushButton::clicked, this, [this, row] { on_color(row); });
    table->setCellWidget(row, 2, button);
  }
  update_param();
}

void AtomsWidget::update_param() {
  if (!settings_results) return;
  auto& sr = *settings_results;
  if (!sr.config_vis) return;
  if (sr.config_vis->atoms) {
    const auto& record = *sr.config_vis->atoms;
    for (int row = 0; row < table->rowCount(); ++row) {
      const auto found = record.elems_color.find(table->item(row, 0)->text().toStdString());
      // An element the record does not know keeps the scene colour its button was created with.
      if (found != record.elems_color.end()) color_button(row)->set_color(found->second);
    }
    opacity->set_quietly(record.opacity);
    // A scale factor of zero or less counts as not set: 0 shows as 0.3, and save() below then
    // stores 0.3. Opacity has no such rule, so 0 stays fully transparent.
    radius->set_quietly(record.scale_factor > 0 ? record.scale_factor : 0.3);
  } else {
    // The record has to be there before save(), which returns early without one.
    sr.config_vis->init_atoms();
    opacity->set_quietly(1.0);
    radius->set_quietly(0.3);
  }
  save();
}

void AtomsWidget::save() {
  if (!settings_results || !settings_results->config_vis || !settings_results->config_vis->atoms) return;
  auto& record = *settings_results->config_vis->atoms;
  // The colours are rebuilt from the rows, so an entry for an element that is not in the table is
  // dropped.
  record.elems_color.clear();
  for (int row = 0; row < table->rowCount(); ++row)
    record.elems_color[table->item(row, 0)->text().toStdString()] = color_button(row)->color();
  record.opacity = opacity->value();
  record.scale_factor = radius->value();
}

void AtomsWidget::on_color(int row) {
  ColorButton* button = color_button(row);
  if (!button || !button->choose() || !main_window) return;
  const auto rgb = button->color();
  Visualization& vis = *main_window->scene();
  const int z = atomic_number(table->item(row, 0)->text().toStdString());
  // The lookup table takes components from 0 to 1, hence the division: 255 becomes 1.0. The entry
  // belongs to the element, not to one atom.
  vis.lut->SetTableValue(z, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0);
  vis.set_lookuptable(vis.lut);
  save();
  render();
  if (style_edited) style_edited("Colour of " + table->item(row, 0)->text(), -1);
}

void AtomsWidget::update_style() {
  // Only the radius is read back from the scene; the opacity field keeps its value.
  if (main_window && main_window->scene()) radius->set_value(main_window->scene()->atomic_radius_scale_factor);
}

void AtomsWidget::refresh() {
  element_combo->clear();
  // Removing the rows also removes their colour buttons, so a pointer from color_button() must not
  // be kept across this call.
  table->setRowCount(0);
}

}  // namespace vitrel::gui::tabs::edit
