#pragma once
// Bond-angle distributions per element triplet (page of the central stack):
// computed from the structure's bonds, kept in the structure and its results
// file, plotted per triplet with or without sine division, exported as an
// image or text.
#include <vector>

#include "gui/plots/plot_page.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class AngleWidget : public PlotPage {
  Q_OBJECT

 public:
  AngleWidget(QWidget* parent, WindowServices* main_window);

  std::vector<double> x, y;

  PlotWidget* plot;
  QLabel* dataset_label;
  QComboBox* triplet_combo;
  QLineEdit* bins_edit;  // "#bins:"
  QCheckBox* sine_check;
  RangeFields* range_fields;
  QPushButton* auto_button;
  QPushButton* calculate_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  // False when nothing was computed (reported; the previous result stays).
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
  void report(const QString& text);
};

}  // namespace vitrel::gui
