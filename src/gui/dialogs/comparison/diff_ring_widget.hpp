#pragma once
// Comparison of ring statistics: per structure the distribution of ring
// sizes (grouped bars) or a histogram of roundness or roughness (lines), for
// one ring kind present in every structure.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;
class QLineEdit;

namespace vitrel::gui::dialogs::diff {

class RingHistogramWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit RingHistogramWidget(QWidget* parent);

  QComboBox* type_combo;
  QComboBox* property_combo;
  QLineEdit* bins_edit;
  QLineEdit* x_min_edit;
  QLineEdit* x_max_edit;
  Overlay data;  // the drawn one

  void on_property();
  // False (told in a box) when the fields or the rings stop the drawing.
  bool draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override { return sr.ring.any(); }
  bool build() override;

 public:
  QString image_name() const override;
};

}  // namespace vitrel::gui::dialogs::diff
