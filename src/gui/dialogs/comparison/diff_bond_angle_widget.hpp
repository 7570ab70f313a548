#pragma once
// Comparison of bond-angle distributions: one line per structure for one
// triplet, optionally divided by the sine of the angle.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QCheckBox;
class QComboBox;

namespace vitrel::gui {
class RangeFields;
}

namespace vitrel::gui::dialogs::diff {

class BondAngleWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit BondAngleWidget(QWidget* parent);

  QComboBox* triplet_combo;
  QCheckBox* sine_check;
  RangeFields* range_fields;
  QPushButton* auto_button;
  Overlay data;

  // Recomputes the values of the chosen triplet, resets the ranges, draws.
  void on_auto();
  void draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./bond_angle_hist.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
