#pragma once
// The pair distribution page of the central stack: one of eight functions of
// the current structure's PDF result, a choice of partial curves, axis ranges,
// and export of the figure or of every function as text.
#include <string>
#include <vector>

#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;
class RangeFields;

class PDFWidget : public PlotPage {
  Q_OBJECT

 public:
  PDFWidget(QWidget* parent, WindowServices* main_window);

  // The current plot: x values, one y row (or one per pair), legend titles,
  // its automatic y range and axis labels, and the pairs drawn (sorted).
  std::vector<double> x;
  std::vector<std::vector<double>> y;
  std::vector<QString> legend_titles;
  bool pair_plot = false;
  double ymin = 0, ymax = 0;
  QString xlabel, ylabel;
  std::vector<int> view_list;

  PlotWidget* plot;
  QComboBox* plot_combo;
  QComboBox* element1_combo;
  QComboBox* element2_combo;
  QPushButton* add_button;
  QPushButton* del_button;
  QPushButton* all_button;
  RangeFields* range_fields;
  QPushButton* auto_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;
  QLabel* dataset_label;

  void update_results(const SettingsResultsPtr& sr);
  void structure_changed(const SettingsResultsPtr& sr) override { update_results(sr); }
  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  QString current_plot() const;
  void on_combo();
  void draw();
  void on_add();
  void on_del();
  void on_all();
  void on_auto();
  // Return in a range field: the four limits applied, the canvas repainted.
  void on_range_return();

  void save_image();
  void export_data();
  // The two text files for the path chosen in "Export Data"; throws on failure.
  void write_data(const QString& chosen_path) const;

 private:
  bool has_data() const;
  std::vector<std::string> pair_names() const;
  void fill_element_choosers(const CompSettingResult& sr);
  void set_controls_enabled(bool with_data);
  void clear_axes();
  void show_all_pairs();
};

}  // namespace vitrel::gui
