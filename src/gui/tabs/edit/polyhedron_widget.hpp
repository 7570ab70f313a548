#pragma once
// The edit tab's Tetrahedron page: (centre, corner, largest distance) triples;
// "Visualize" draws the coordination polyhedra and computes the tetrahedral
// order of the four-cornered ones (kept in the structure and its results
// file); the polyhedra's opacity and colour; the q histogram dialog.
#include <QWidget>

#include "gui/comp_setting_result.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;

namespace vitrel::gui {
class WindowServices;
class ColorButton;
}  // namespace vitrel::gui

namespace vitrel::gui::tabs::edit {

class BondsWidget;

class PolyhedronWidget : public QWidget {
 public:
  PolyhedronWidget(QWidget* parent, WindowServices* main_window, BondsWidget* bonds = nullptr);

  WindowServices* main_window;
  BondsWidget* bonds;  // its table supplies distances of known pairs
  SettingsResultsPtr settings_results;
  QComboBox* center_combo;
  QComboBox* corner_combo;
  QLineEdit* max_edit;
  QPushButton* add_button;
  QTableWidget* table;  // "Center", "Corner", "Max"
  QPushButton* visualize_button;
  QPushButton* remove_button;
  QSlider* opacity_slider;
  QLabel* opacity_text;
  ColorButton* color_button;
  QPushButton* plot_button;
  int selected_row = -1, selected_column = -1;

  void update_results(const SettingsResultsPtr& sr);
  void refresh();
  void save();
  // Fills "Max:" from this table, then the bond table, for the chosen pair.
  void elem_changed();
  // False (table unchanged) when "Max:" is not a number.
  bool add();
  void remove();
  // Draws and computes; the number of polyhedra drawn, or absent when nothing ran.
  std::optional<int> visualize();
  void plot_q();

 private:
  void render();
  void report(const QString& text);
  void on_cell_clicked(int row, int column);
  void on_cell_changed(int row, int column);
  bool filling_ = false;
};

}  // namespace vitrel::gui::tabs::edit
