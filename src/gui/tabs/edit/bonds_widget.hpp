#pragma once
// The edit tab's Bond page: the bond table per element pair (applying it
// changes the structure's bonds, the drawing and the stored bond lengths) and
// the bond layer's opacity, thickness and colour.
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/comp_setting_result.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vitrel::gui {
class WindowServices;
class ColorButton;
}  // namespace vitrel::gui

namespace vitrel::gui::tabs::edit {

class SliderField;

// What an Apply puts in force: the structure's bond length per pair (-1: no
// bond of that pair) and the parameter record's table.
struct AppliedBonds {
  core::BondLengthMap lengths;
  std::map<std::string, config::BondParameter> entries;
  bool operator==(const AppliedBonds&) const = default;
};

class BondsWidget : public QWidget {
 public:
  BondsWidget(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  QComboBox* elem1_combo;
  QComboBox* elem2_combo;
  QLineEdit* max_edit;
  QTableWidget* table;  // "Elem 1", "Elem 2", "Max", "Bond"
  QPushButton* apply_button;
  QPushButton* reset_button;
  QPushButton* suggest_button;
  SliderField* opacity;
  SliderField* thickness;
  QCheckBox* single_color_check;
  ColorButton* color_button;

  // The structure's elements in order of first appearance.
  std::vector<std::string> elements;
  int selected_row = -1, selected_column = -1;

  void update_results(const SettingsResultsPtr& sr);
  void update_param();
  void save();
  void refresh();
  void update_style();

  // Row of the elements at combo positions i and j (either order).
  int row_of(int i, int j) const;
  bool bond_checked(int row) const;
  void set_bond_checked(int row, bool checked);
  QString max_text(int row) const;
  void set_max_text(int row, double value);

  // The rows from the atoms' bond lengths (either order); -1 unticks the row.
  void set_table_from_atoms(const core::BondLengths& lengths);
  // Checks every row, then stores the table, rebuilds the bonds and the
  // drawing and writes the lengths to the results file; coordination numbers
  // and bond angles computed before are computed again, saved and shown; one
  // edit for Edit > Undo. False (and nothing changed) when a Max is not a
  // positive number.
  bool apply();
  // The bonds in force now, as `apply_bonds` takes them.
  AppliedBonds applied_bonds() const;
  // Rebuilds the bonds with these lengths (on a worker), the record's table,
  // the drawing and the results file's lengths; false (nothing changed) when
  // cancelled or failed.
  bool apply_bonds(const AppliedBonds& bonds);
  // The rows from the structure's lengths, then the record's entries.
  void show_in_table(const AppliedBonds& bonds);
  // Told after each change of the bond style (opacity, thickness, colour).
  std::function<void(const QString& text, int merge_key)> style_edited;
  void reset_to_default();
  // Selects the row of the combo boxes' elements, ordering the two boxes.
  void on_elem_changed();
  void on_cell_clicked(int row, int column);
  // Return in the Max field: the selected row's Max; a bad text changes nothing.
  void on_max_return();
  // Partial g(r) first minima beside the covalent defaults (a dialog).
  void suggest();

 private:
  bool filling_ = false;
  void render();
  void report(const QString& text);
  void refresh_bond_analyses();
  void on_cell_changed(int row, int column);
  void on_single_color(bool checked);
  void on_color();
};

}  // namespace vitrel::gui::tabs::edit
