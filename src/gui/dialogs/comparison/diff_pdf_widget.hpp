#pragma once
// Comparison of pair distribution functions and structure factors: one curve
// per structure (or per structure and element pair for partials), and a
// measured curve with its error bars overlaid on a total function together
// with its agreement with each structure's curve.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "computation/measured_curve.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;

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
  // Per structure, the agreement of its total curve with the measured one.
  std::vector<std::optional<computation::CurveAgreement>> agreements;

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
  QLabel* agreement_label;

  QString current_function() const;
  void on_function();
  void on_add();
  void on_del();
  void on_all();
  void on_auto();
  void draw();
  // Reads a measured curve and draws it; a file that cannot be read is told
  // in a box and the previous curve stays. False then.
  bool load_measured(const QString& path);
  void load_measured_dialog();
  void clear_measured();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override;

 private:
  void set_pair_buttons();
  void update_agreements();
  void show_pair(bool shown);
};

}  // namespace vitrel::gui::dialogs::diff
