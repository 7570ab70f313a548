#pragma once
// Edit dock: atom, bond, polyhedron and cell style pages. Present and disabled
// until its pages are plugged in; it already answers the main window's calls.
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

namespace vitrel::gui {
class MainWidget;
}

namespace vitrel::gui::tabs::edit {

enum EditType : int { ATOMS = 0, BONDS = 1, POLYS = 2, CELL = 3 };

// Polyhedron style and tetrahedral order of the current structure.
class PolyhedronWidget : public QWidget {
 public:
  using QWidget::QWidget;
  SettingsResultsPtr settings_results;
  void update_results(const SettingsResultsPtr& sr) { settings_results = sr; }
  void elem_changed() {}
};

class EditTab : public QWidget {
 public:
  EditTab(QWidget* parent, MainWidget* main_window)
      : QWidget(parent), main_window(main_window), polyhedron_widget(new PolyhedronWidget(this)),
        max_distance_edit(new QLineEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(polyhedron_widget);
    max_distance_edit->hide();
    layout->addStretch();
  }

  MainWidget* main_window;
  SettingsResultsPtr settings_results;
  PolyhedronWidget* polyhedron_widget;
  QLineEdit* max_distance_edit;  // the bond page's maximum-distance field
  int current_page = ATOMS;

  void save() {}
  void on_raise(int edit_type) { current_page = edit_type; }
  void update_style() {}
  // Fills the bond table from the atoms' bond lengths.
  void set_table_from_atoms() {}
  // The maximum-distance cell of the bond table's first row (empty without a table).
  QString first_row_max_distance() const { return {}; }
  // A structure was opened and made current: the bond table from its atoms,
  // its stored polyhedra, the bond page's maximum distance from the first row.
  void structure_opened(const SettingsResultsPtr& sr);
};

class EditTabDock : public TabDock {
 public:
  EditTabDock(QWidget* parent, MainWidget* main_window)
      : TabDock("Edit", parent, main_window), edit_tab(new EditTab(this, main_window)) {
    setWidget(edit_tab);
  }

  EditTab* edit_tab;
  SettingsResultsPtr settings_results;

  void refresh() {}
  void update_results(const SettingsResultsPtr& sr) { settings_results = sr; }
};

}  // namespace vitrel::gui::tabs::edit
