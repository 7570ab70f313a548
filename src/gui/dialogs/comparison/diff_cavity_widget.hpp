#pragma once
// Comparison of cavity properties: per structure a histogram of one property
// of one cavity kind over the range common to all structures.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;
class QLineEdit;

namespace vitrel::core {
class CavitiesBase;
}

namespace vitrel::gui::dialogs::diff {

class CavityHistogramWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit CavityHistogramWidget(QWidget* parent);

  QComboBox* type_combo;
  QComboBox* property_combo;
  QLineEdit* bins_edit;
  EdgeOverlay data;  // the drawn one

  // False (told in a box) when the bins or the records stop the drawing.
  bool draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override { return draw(); }

 public:
  QString image_name() const override;

 private:
  const core::CavitiesBase* record_of(const CompSettingResult& sr) const;
};

}  // namespace vitrel::gui::dialogs::diff
