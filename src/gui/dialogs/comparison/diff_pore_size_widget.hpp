#pragma once
// Comparison of pore-size distributions: one line per structure, the share of
// its free volume per pore diameter.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

namespace vitrel::gui {
class RangeFields;
}

namespace vitrel::gui::dialogs::diff {

class PoreSizeWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit PoreSizeWidget(QWidget* parent);

  RangeFields* range_fields;
  QPushButton* auto_button;
  Overlay data;

  void on_auto();
  void draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./pore_size_distribution.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
