#pragma once
// Network connectivity (page of the central stack): Q^n speciation of the
// network formers as bars per former element, the bridging / non-bridging
// anion fractions and the corner / edge / face sharing of their polyhedra in
// a table; computed from the structure's bonds, kept in the structure and its
// results file, exported as an image or text.
#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vitrel::gui {

class PlotWidget;

class NetworkWidget : public PlotPage {
  Q_OBJECT

 public:
  NetworkWidget(QWidget* parent, WindowServices* main_window);

  PlotWidget* plot;
  QLabel* dataset_label;
  QLabel* convention_label;
  QLabel* anions_label;  // every anion: bridging, non-bridging, bonded to no former
  // One row per former: Former, Q^n fractions, Bridging, Non-bridging, Corner, Edge, Face.
  QTableWidget* table;
  QComboBox* former_combo;
  QLineEdit* formers_edit;  // empty: the oxide-glass defaults present in the structure
  QLineEdit* anions_edit;   // empty: O
  QPushButton* calculate_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void structure_changed(const SettingsResultsPtr& sr) override;
  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  // False when nothing was computed (reported).
  bool on_calculate();
  void draw();
  void save_image();
  void export_data();
  void write_data(const QString& path) const;

 private:
  void show_result();
  void set_controls_enabled(bool with_data);
  void empty_page();
};

}  // namespace vitrel::gui
