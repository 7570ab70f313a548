#pragma once
// Comparison of Q^n speciation: grouped bars per structure of the Q^n
// fractions of one network former.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;

namespace vitrel::gui::dialogs::diff {

class NetworkWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit NetworkWidget(QWidget* parent);

  QComboBox* former_combo;
  Overlay data;  // of the chosen former

  void on_former();
  void draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./network_qn.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
