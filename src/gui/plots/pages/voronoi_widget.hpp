#pragma once
// Per-atom volumes of the radical Voronoi tessellation (page of the central
// stack): one histogram per element on shared bins, the mean and spread per
// element, computed with the covalent radii, kept in the structure and its
// results file, exported as an image or text.
#include <optional>

#include "gui/plots/pages/voronoi_page_data.hpp"
#include "gui/plots/plot_page.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;

class VoronoiWidget : public PlotPage {
  Q_OBJECT

 public:
  static constexpr int INIT_NBINS = 50;

  VoronoiWidget(QWidget* parent, WindowServices* main_window);

  std::optional<VoronoiPageData> data;  // the drawn one

  PlotWidget* plot;
  QLabel* dataset_label;
  QLabel* stats_label;  // per element: atoms, mean and spread in A^3
  QLineEdit* bins_edit;
  QPushButton* calculate_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  // False when nothing was computed (reported).
  bool on_calculate();
  // Histograms again from the record with the bins of the field.
  void set_data();
  void draw();
  void save_image();
  void export_data();
  void write_data(const QString& path) const;

 private:
  void set_controls_enabled(bool with_data);
  void empty_page();
};

}  // namespace vitrel::gui
