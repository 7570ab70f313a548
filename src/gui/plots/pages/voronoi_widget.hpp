#pragma once
// Radical Voronoi volumes per atom (page of the central stack): computed from
// the radii typed here (empty: covalent radii), kept in the structure and its
// results file (group `voronoi`); the histogram of one element's volumes beside
// every element's mean, spread and extremes, exported as an image or as text.
#include <vector>

#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class VoronoiWidget : public PlotPage {
  Q_OBJECT

 public:
  VoronoiWidget(QWidget* parent, WindowServices* main_window);

  std::vector<double> x, y;  // bin centres (A^3), atoms per bin

  PlotWidget* plot;
  QLabel* dataset_label;
  QLabel* summary_label;
  QLineEdit* radii_edit;
  QSpinBox* bins_spin;
  QComboBox* element_combo;
  RangeFields* range_fields;
  QPushButton* auto_button;
  QPushButton* calculate_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  // False when nothing was computed (reported).
  bool on_calculate();
  void set_data();
  void auto_scale();
  void draw();
  void save_image();
  void export_data();
  // One line per bin: its lower and upper volume edge and the atoms of every element in it.
  std::string histogram_text() const;

 private:
  void show_result();
  void set_controls_enabled(bool with_data);
  void empty_axes();
};

}  // namespace vitrel::gui
