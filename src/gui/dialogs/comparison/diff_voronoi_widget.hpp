#pragma once
// Comparison of Voronoi volumes: per structure a histogram of the volumes of
// one element's atoms over the range common to all structures.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;
class QLineEdit;

namespace vitrel::gui::dialogs::diff {

class VoronoiWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit VoronoiWidget(QWidget* parent);

  QComboBox* element_combo;
  QLineEdit* bins_edit;
  EdgeOverlay data;  // the drawn one

  // False (told in a box) when the bins stop the drawing.
  bool draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./voronoi_volumes.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
