#pragma once
// The edit tab's Cell page: lattice parameters and vectors, symmetry, the
// atoms in fractional coordinates, and a supercell drawn for viewing only.
#include <QWidget>

#include <array>

#include "gui/comp_setting_result.hpp"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::edit {

class CellWidget : public QWidget {
 public:
  CellWidget(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  QTabWidget* pages;
  // a, b, c, alpha, beta, gamma
  std::array<QLabel*, 6> parameter_labels{};
  // Rows A, B, C; three components each.
  std::array<std::array<QLabel*, 3>, 3> vector_labels{};
  QLabel* crystal_system_label;
  QLabel* space_group_label;
  QLabel* hall_label;
  QLabel* hm_label;
  QTableWidget* sites_table;  // "Elem.", "X", "Y", "Z"
  std::array<QSpinBox*, 3> repeat_boxes{};
  QPushButton* apply_button;

  void update_results(const SettingsResultsPtr& sr);
  void refresh();
  // Draws the repeats of the spin boxes, an edit for Edit > Undo.
  void apply_supercell();
  // The repeats into the spin boxes and the 3D view (1, 1, 1: the structure itself).
  void draw_supercell(const std::array<int, 3>& repeats);
};

}  // namespace vitrel::gui::tabs::edit
