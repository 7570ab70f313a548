#pragma once
// The comparison dialog ("Diff Graph"): tick loaded structures, choose a kind
// of graph and plot that result of every ticked structure in one figure.
#include <QDialog>
#include <QStackedWidget>

#include <vector>

#include "gui/comp_setting_result.hpp"

class QComboBox;
class QListWidget;

namespace vitrel::gui {
class Control;
}

namespace vitrel::gui::dialogs {

namespace diff {
class DiffGraphWidget;
class CoordNumWidget;
class BondAngleWidget;
class PDFWidget;
class TetrahedralOrderHistWidget;
class RingHistogramWidget;
class CavityHistogramWidget;
class NetworkWidget;
class VoronoiWidget;
class PoreSizeWidget;
}  // namespace diff

// The graph widgets in the order of the kind selector.
class DiffGLStack : public QStackedWidget {
  Q_OBJECT

 public:
  explicit DiffGLStack(QWidget* parent);

  diff::CoordNumWidget* coord_num_widget;
  diff::BondAngleWidget* bond_angle_widget;
  diff::PDFWidget* pdf_widget;
  diff::TetrahedralOrderHistWidget* tetrahedral_widget;
  diff::RingHistogramWidget* ring_widget;
  diff::CavityHistogramWidget* cavity_widget;
  diff::NetworkWidget* network_widget;
  diff::VoronoiWidget* voronoi_widget;
  diff::PoreSizeWidget* pore_size_widget;

  diff::DiffGraphWidget* graph(int index) const;
};

class DiffGraphDialog : public QDialog {
  Q_OBJECT

 public:
  // Over the loaded structures, in loading order.
  DiffGraphDialog(Control* control, std::vector<SettingsResultsPtr> loaded, QWidget* parent = nullptr);

  Control* control;
  std::vector<SettingsResultsPtr> structures;  // one list entry each
  std::vector<SettingsResultsPtr> selected;    // the ticked ones, in list order

  QListWidget* structure_list;
  QComboBox* kind_combo;
  DiffGLStack* stack;

  void update_selection();
};

}  // namespace vitrel::gui::dialogs
