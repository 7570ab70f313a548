#pragma once
// Network connectivity (page of the central stack): the Q^n speciation of the
// network formers from the structure's bonds, with formers and anions typed
// here (empty: Si, B, P, Ge, Al and O), kept in the structure and its results
// file (group `network`); the Q^n fractions of one former element as bars
// beside the bridging / non-bridging anion fractions and the corner-, edge-
// and face-sharing polyhedra, exported as an image or as text.
#include <string>
#include <vector>

#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class NetworkWidget : public PlotPage {
  Q_OBJECT

 public:
  NetworkWidget(QWidget* parent, WindowServices* main_window);

  std::vector<double> x, y;  // n, fraction of the former's atoms with Q^n

  PlotWidget* plot;
  QLabel* dataset_label;
  QLabel* summary_label;
  QLineEdit* formers_edit;
  QLineEdit* anions_edit;
  QComboBox* former_combo;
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
  // Per former: its symbol, then "Q<n> <count> <fraction>" lines, the
  // bridging / non-bridging fractions and the sharing counts; as the command prints them.
  std::string summary_text() const;

 private:
  void show_result();
  void set_controls_enabled(bool with_data);
  void empty_axes();
};

}  // namespace vitrel::gui
