#pragma once
// Coordination-number histograms per element (page of the central stack):
// computed from the structure's bonds, kept in the structure and its results
// file, plotted per element and exported as an image or text.
#include <optional>
#include <vector>

#include "computation/coordination.hpp"
#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class CoordNumWidget : public PlotPage {
  Q_OBJECT

 public:
  CoordNumWidget(QWidget* parent, WindowServices* main_window);

  std::vector<double> x, y;

  PlotWidget* plot;
  QLabel* dataset_label;
  // The mean coordination number of the chosen element and per partner element.
  QLabel* mean_label;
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
  void write_data(const QString& path) const;

 private:
  void show_result();
  void set_controls_enabled(bool with_data);
  void empty_axes();
  void show_means();

  // Bonds per element pair of the structure shown; absent without bonds.
  std::optional<computation::PairCoordination> pair_means_;
};

}  // namespace vitrel::gui
