#pragma once
// Edit dock: the Atom, Bond, Tetrahedron, Cell, Ring and Cavity pages, which change how the
// current structure is drawn and which atom pairs count as bonded. The pages
// keep their settings in the structure's parameter record (`config_vis`).
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/edit/drawing_style.hpp"
#include "gui/tabs/tab_dock.hpp"

class QLineEdit;
class QTabWidget;

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::edit {

class AtomsWidget;
class BondsWidget;
class PolyhedronWidget;
class CellWidget;
class RingsWidget;
class CavityWidget;

enum EditType : int { ATOMS = 0, BONDS = 1, POLYS = 2, CELL = 3, RING = 4, CAVITY = 5 };

class EditTab : public QWidget {
 public:
  EditTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  QTabWidget* tabs;
  AtomsWidget* atoms_widget;
  BondsWidget* bonds_widget;
  PolyhedronWidget* polyhedron_widget;
  CellWidget* cell_widget;
  RingsWidget* rings_widget;
  CavityWidget* cavity_widget;
  QLineEdit* max_distance_edit;  // the bond page's "Max:" field

  // Every page's update_results, in page order.
  void update_results(const SettingsResultsPtr& sr);
  // The main window's current structure; pages 0-3 emptied.
  void refresh();
  void on_raise(int edit_type);
  void update_style();
  // The pages' settings into the parameter record, and the record to its file.
  void save();
  // The bond table from the atoms' bond lengths.
  void set_table_from_atoms();
  // The Max cell of the bond table's first row (empty without a table).
  QString first_row_max_distance() const;
  // A structure was opened and made current: the bond table from its atoms,
  // its stored polyhedra, the bond page's maximum distance from the first row.
  void structure_opened(const SettingsResultsPtr& sr);

  // The drawing style as last recorded: what the next style edit is undone to.
  DrawingStyle recorded_style;
  // After the user changed the style: one edit from `recorded_style` to the
  // style now (edits of one `merge_key` in a row become one).
  void style_edited(const QString& text, int merge_key = -1);
  // `recorded_style` from the style now and again once the current notification is over.
  void remember_style();
  // The toolbar's display style (ball and stick, liquorice, van der Waals) as one edit.
  void set_display_style(int view_type);

 private:
  int style_pause_ = 0;  // > 0: the change in progress is recorded as one edit by its caller
};

class EditTabDock : public TabDock {
 public:
  EditTabDock(QWidget* parent, WindowServices* main_window);

  EditTab* edit_tab;
  SettingsResultsPtr settings_results;

  void refresh();
  // Attaches the structure's parameter record (read from its ".ini" file when
  // there is one), then the tab's update_results.
  void update_results(const SettingsResultsPtr& sr);
};

}  // namespace vitrel::gui::tabs::edit
