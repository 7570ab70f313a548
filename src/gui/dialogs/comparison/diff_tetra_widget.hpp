#pragma once
// Comparison of tetrahedral-order distributions: per structure and
// centre-corner pair, the normalised histogram of its q-values.
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

class QComboBox;
class QLineEdit;

namespace vitrel::gui {
class RangeFields;
}

namespace vitrel::gui::dialogs::diff {

class TetrahedralOrderHistWidget : public DiffGraphWidget {
  Q_OBJECT

 public:
  explicit TetrahedralOrderHistWidget(QWidget* parent);

  struct Curve {
    std::string key;  // "Si-O4"
    QString title;    // "Si-O4(name)"
    Overlay histogram;
  };
  std::vector<Curve> curves;

  QLineEdit* bins_edit;
  QComboBox* key_combo;
  RangeFields* range_fields;
  QPushButton* auto_button;

  void on_auto();
  void on_return();
  void draw();

 protected:
  bool has_results(const CompSettingResult& sr) const override;
  bool build() override;

 public:
  QString image_name() const override { return "./Tetra_order_qval.png"; }
};

}  // namespace vitrel::gui::dialogs::diff
