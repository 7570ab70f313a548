/*
 * Reads the look of the scene and its pages into one value and writes such a value back. Drawn
 * colours come from the scene's lookup table and bond colour, button colours from the page
 * widgets, so the two are kept apart and restored apart. Elements are matched by the symbol in
 * column 0 of the atoms table; one that the value doesn't hold keeps its present colours.
 * Restoring sets scene and widgets without redrawing in between and renders once at the end.
 */
#include "gui/tabs/edit/drawing_style.hpp"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QTableWidget>

#include <vtkLookupTable.h>

#include "gui/tabs/edit/atoms_widget.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::edit {

// Without a window or scene the result is a default DrawingStyle, so two captures made then
// compare equal.
DrawingStyle drawing_style_of(const EditTab& tab) {
  DrawingStyle style;
  const Visualization* vis = tab.main_window ? tab.main_window->scene() : nullptr;
  if (!vis) return style;
  style.view_style = vis->view_style;
  const QTableWidget* table = tab.atoms_widget->table;
  for (int row = 0; row < table->rowCount(); ++row) {
    const std::string symbol = table->item(row, 0)->text().toStdString();
    const int z = atomic_number(symbol);
    // Stays all zeros when the atomic number lies beyond the lookup table; apply_drawing_style
    // makes the same range test and so doesn't write these zeros back.
    std::array<double, 4> rgba{};
    if (z < vis->lut->GetNumberOfTableValues()) vis->lut->GetTableValue(z, rgba.data());
    style.element_table[symbol] = rgba;
    style.element_buttons[symbol] = tab.atoms_widget->color_button(row)->color();
  }
  style.atom_opacity = vis->atom_opacity;
  style.atom_radius = vis->atomic_radius_scale_factor;
  style.bond_opacity = vis->bond_opacity;
  style.bond_thickness = vis->bond_radius_scale_factor;
  style.bond_single_color = vis->bond_mode == Visualization::SINGLE;
  style.bond_color = vis->bond_color;
  style.bond_button_color = tab.bonds_widget->color_button->color();
  return style;
}

void apply_drawing_style(EditTab& tab, const DrawingStyle& style) {
  Visualization* vis = tab.main_window ? tab.main_window->scene() : nullptr;
  if (!vis) return;
  // The presets first: they reset sizes and colour modes the rest sets again.
  if (vis->view_style != style.view_style) vis->set_viewstyle(style.view_style);
  vis->set_atom_opacity(style.atom_opacity);
  vis->set_radius_scale_factor(style.atom_radius);
  vis->set_bond_opacity(style.bond_opacity);
  vis->set_bond_radius_scale_factor(style.bond_thickness);
  vis->set_bond_color_mode(style.bond_single_color, style.bond_color[0], style.bond_color[1], style.bond_color[2]);
  AtomsWidget& atoms = *tab.atoms_widget;
  for (int row = 0; row < atoms.table->rowCount(); ++row) {
    const std::string symbol = atoms.table->item(row, 0)->text().toStdString();
    const auto rgba = style.element_table.find(symbol);
    const int z = atomic_number(symbol);
    // The element may be missing from the value if the table now lists other atoms than at capture
    // time; find, unlike operator[], adds no entry.
    if (rgba != style.element_table.end() && z < vis->lut->GetNumberOfTableValues())
      vis->lut->SetTableValue(z, rgba->second.data());
    if (const auto button = style.element_buttons.find(symbol); button != style.element_buttons.end())
      atoms.color_button(row)->set_color(button->second);
  }
  // The entries were changed in place, so the table is handed over again once the whole loop is
  // done.
  vis->set_lookuptable(vis->lut);
  atoms.opacity->set_quietly(style.atom_opacity);
  atoms.radius->set_quietly(style.atom_radius);
  atoms.save();

  BondsWidget& bonds = *tab.bonds_widget;
  bonds.opacity->set_quietly(style.bond_opacity);
  bonds.thickness->set_quietly(style.bond_thickness);
  {
    // Without the blocker, setChecked would emit toggled and run the handlers of a user's click in
    // the middle of the restore.
    const QSignalBlocker quiet(bonds.single_color_check);
    bonds.single_color_check->setChecked(style.bond_single_color);
  }
  bonds.color_button->set_color(style.bond_button_color);
  bonds.color_button->setEnabled(style.bond_single_color);
  // The record is updated only where it already exists; none is created here.
  if (tab.settings_results && tab.settings_results->config_vis && tab.settings_results->config_vis->bonds) {
    auto& record = *tab.settings_results->config_vis->bonds;
    record.opacity = style.bond_opacity;
    record.scale_factor = style.bond_thickness;
    record.color_mode = style.bond_single_color;
    record.color = style.bond_button_color;
  }
  tab.main_window->render_view();
}

}  // namespace vitrel::gui::tabs::edit
