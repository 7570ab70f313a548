#pragma once
// The pair distribution page of the central stack: one of eight functions of
// the current structure's PDF result, a choice of partial curves, axis ranges,
// and export of the figure or of every function as text. Beside the views:
// every total function by key (i(Q), D(r), T(r), G'(r) ...), the partials in
// the Ashcroft-Langreth and Bhatia-Thornton formalisms, and real-space totals
// from the windowed transform of S(Q) up to a chosen Q max, with the formula
// of what is drawn, and measured data overlaid on a total function (the curve
// converted to what the file holds) with its agreement.
#include <string>
#include <vector>

#include <optional>

#include "computation/measured_comparison.hpp"
#include "computation/pdf_plot.hpp"
#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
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
  QComboBox* function_combo;   // first item: the view of plot_combo; then total functions (data: key)
  QComboBox* formalism_combo;  // of the partial views
  QComboBox* window_combo;     // of the Q-to-r transform (data: none, lorch)
  QLineEdit* qmax_edit;        // Q max of the transform; empty: the last Q point
  QLabel* formula_label;       // what is drawn, as a formula (or why it cannot be)
  QComboBox* measured_combo;   // what a measured file holds; first item: as the function drawn
  QComboBox* measured_group_combo;  // the detector group of a file holding several
  QPushButton* load_measured_button;
  QPushButton* clear_measured_button;
  std::optional<computation::MeasuredCurve> measured;
  QString measured_path;
  std::optional<computation::CurveAgreement> agreement;  // of the drawn curve with `measured`
  // The comparison drawn, for "Export Data"; absent when the curve is not converted.
  std::optional<computation::Comparison> comparison;

  void update_results(const SettingsResultsPtr& sr);
  void structure_changed(const SettingsResultsPtr& sr) override { update_results(sr); }
  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;

  QString current_plot() const;
  // The total function chosen, or empty for the view.
  std::string current_function_key() const;
  void on_combo();
  void draw();
  void on_add();
  void on_del();
  void on_all();
  void on_auto();
  // Return in a range field: the four limits applied, the canvas repainted.
  void on_range_return();

  // Reads measured data and overlays them; a file that cannot be read is told
  // in a box and the previous data stay. False then. Of a file of several
  // detector groups `group` (from 1; 0: the first) is read and the group
  // chooser shows them.
  bool load_measured(const QString& path, int group = 0);
  void load_measured_dialog();
  void clear_measured();

  void save_image();
  void export_data();
  // The two text files for the path chosen in "Export Data", a third of the
  // curve drawn when they do not hold it, and PREFIX_compare.txt with the
  // comparison when measured data are compared; throws on failure.
  void write_data(const QString& chosen_path) const;

 private:
  bool has_data() const;
  std::vector<std::string> pair_names() const;
  void fill_element_choosers(const CompSettingResult& sr);
  void set_controls_enabled(bool with_data);
  // The plot of the current choices; `formula` gets its formula or the reason
  // a choice could not be followed (the view is drawn then).
  computation::PdfPlot current_plot_data(std::string& formula) const;
  bool transform_applies() const;
  // The transform asked for by the window and Q max fields; ValueError for a bad Q max.
  std::optional<computation::TransformChoice> transform_choice() const;
  // With measured data over a total function: the curve converted to the
  // measured quantity and the report, else the plot unchanged.
  computation::PdfPlot with_measured(computation::PdfPlot plot, std::string& report);
  bool converted_to_measured = false;  // by the last with_measured
  bool formalism_curves = false;  // Bhatia-Thornton: curves that are not pairs
  void clear_axes();
  void show_all_pairs();
};

}  // namespace vitrel::gui
