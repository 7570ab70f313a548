#pragma once
// The drawing style of the shown structure as one value, for Edit > Undo of
// the style edits: the display style (ball and stick, liquorice, van der
// Waals), each element's colour, the atoms' opacity and size, the bonds'
// opacity, thickness and colour. Putting a value back sets the scene, the
// Atom and Bond pages and the structure's parameter record.
#include <array>
#include <map>
#include <string>

#include "config/parameter_configuration.hpp"

namespace vitrel::gui::tabs::edit {

class EditTab;

struct DrawingStyle {
  int view_style = 0;
  // Per element: the colour table's entry (0 ... 1, as drawn) and the page's button.
  std::map<std::string, std::array<double, 4>> element_table;
  std::map<std::string, config::Rgb255> element_buttons;
  double atom_opacity = 1, atom_radius = 0, bond_opacity = 1, bond_thickness = 0;
  bool bond_single_color = false;
  config::Rgb255 bond_color{0, 0, 0};         // drawn
  config::Rgb255 bond_button_color{0, 0, 0};  // the page's button
  bool operator==(const DrawingStyle&) const = default;
};

DrawingStyle drawing_style_of(const EditTab& tab);
void apply_drawing_style(EditTab& tab, const DrawingStyle& style);

}  // namespace vitrel::gui::tabs::edit
