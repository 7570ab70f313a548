#pragma once
// Comparison of coordination-number distributions: grouped bars per
// structure for one element.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;

namespace vitrel::gui {
class RangeFields;
}

namespace vitrel::gui::dialogs::diff {

class CoordNumWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit CoordNumWidget(QWidget* parent);

  QComboBox* element_combo;
  RangeFields* range_fields;
  QPushButton* auto_button;
  Overlay data;  // of the chosen element

  void on_element();
  void on_auto();
  void draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./coord_num_hist.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
