#pragma once
// Pore space of the structure for a probe radius (page of the central stack):
// computed on a worker from the probe radius, atom radii and grid resolution
// given here, kept in the structure and its results file (group `pores`);
// the pore-size distribution plotted as bars over the pore diameter beside
// the volumes, surface, percolation and largest spheres, exported as an
// image or as text.
#include <vector>

#include "gui/plots/plot_page.hpp"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class PoreSizeWidget : public PlotPage {
  Q_OBJECT

 public:
  PoreSizeWidget(QWidget* parent, WindowServices* main_window);

  std::vector<double> x, y;  // bin centres (A), free volume per bin (A^3)

  PlotWidget* plot;
  QLabel* dataset_label;
  QLabel* summary_label;
  QDoubleSpinBox* probe_spin;
  QLineEdit* radii_edit;
  QSpinBox* resolution_spin;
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

 private:
  void show_result();
  void set_controls_enabled(bool with_data);
  void empty_axes();
};

}  // namespace vitrel::gui
