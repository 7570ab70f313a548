#pragma once
// Comparison of pair distribution functions and structure factors: one curve
// per structure (or per structure and element pair for partials), and a
// measured curve with its error bars overlaid on a total function together
// with its agreement with each structure's curve. The user says what the
// measured file holds; each structure's curve is then converted to that
// quantity with its own weights and density.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "computation/measured_comparison.hpp"
#include "computation/measured_curve.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vitrel::gui {
class RangeFields;
}

namespace vitrel::gui::dialogs::diff {

class PDFWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit PDFWidget(QWidget* parent);

  struct Curve {
    std::size_t structure = 0;    // index into `structures`
    std::string first, second;    // element pair of a partial curve
    QString title;
    std::vector<double> x, y;
    bool shown = true;
  };
  std::vector<Curve> curves;  // of the chosen function
  bool pair_plot = false;
  std::array<double, 4> auto_limits{0, 10, 0, 15};
  QString x_label, y_label;

  std::optional<computation::MeasuredCurve> measured;
  // Per structure, the agreement of its total curve with the measured one
  // (on the oscillating parts when the quantity is known).
  std::vector<std::optional<computation::CurveAgreement>> agreements;
  // Per structure, the comparison report (empty without a quantity).
  std::vector<std::vector<std::string>> reports;
  // Per structure, the comparison drawn (absent without a quantity), for the export.
  std::vector<std::optional<computation::Comparison>> comparisons;
  QString measured_path;

  QComboBox* function_combo;
  QComboBox* element1_combo;
  QComboBox* element2_combo;
  QPushButton* add_button;
  QPushButton* del_button;
  QPushButton* all_button;
  RangeFields* range_fields;
  QPushButton* auto_button;
  QPushButton* load_measured_button;
  QPushButton* clear_measured_button;
  QComboBox* quantity_combo;  // what the measured file holds; first item: as the function shows
  QComboBox* measured_group_combo;  // the detector group of a file holding several
  QCheckBox* offset_check;    // fit an offset beside the scale
  // The windowed transform of each structure's S(Q) for real-space quantities
  // (data: none, lorch), and its Q max (empty: the last Q point).
  QComboBox* window_combo;
  QLineEdit* qmax_edit;
  QPushButton* export_comparison_button;
  QLabel* agreement_label;

  QString current_function() const;
  // The measured quantity chosen, or that of the function shown; absent for
  // views that are compared as drawn (N(r), T(r) of the view list).
  std::optional<computation::MeasuredQuantity> measured_quantity() const;
  void on_function();
  void on_add();
  void on_del();
  void on_all();
  void on_auto();
  void draw();
  // Reads a measured curve and draws it; a file that cannot be read is told
  // in a box and the previous curve stays. False then. Of a file of several
  // detector groups `group` (from 1; 0: the first) is read and the group
  // chooser shows them.
  bool load_measured(const QString& path, int group = 0);
  void load_measured_dialog();
  void clear_measured();
  // The transform of the window and Q max fields for a real-space quantity;
  // ValueError for a bad Q max.
  std::optional<computation::TransformChoice> transform_choice(computation::MeasuredQuantity quantity) const;
  // PREFIX_compare.txt for one structure compared, else PREFIX_N_compare.txt
  // per structure N (from 1); the files written. Throws on failure.
  std::vector<QString> write_comparisons(const QString& chosen_path) const;
  void export_comparison_dialog();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override;

 private:
  void set_pair_buttons();
  // With a measured curve and a quantity: the curves converted to it, their
  // agreements and reports, and the limits of the converted curves.
  void convert_to_measured(bool& first_has_it, double& xmin, double& xmax, double& ymin, double& ymax);
  void update_agreements();
  void show_pair(bool shown);
};

}  // namespace vitrel::gui::dialogs::diff
