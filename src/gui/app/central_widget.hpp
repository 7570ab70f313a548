#pragma once
// The central area: a combo box choosing one of the pages (gui/app/pages.hpp)
// held in a stack, which makes them from the page table, owns them and
// subscribes them to the window's current structure.
#include <QStackedWidget>
#include <QWidget>

#include <array>

#include "gui/app/pages.hpp"
#include "gui/comp_setting_result.hpp"

class QComboBox;

namespace vitrel::gui {

class Control;
class CentralPage;
class CurrentStructure;
class MainWidget;
class VTKWidget;
class CoordNumWidget;
class AngleWidget;
class PDFWidget;
class RingHistogramWidget;
class CavityHistogramWidget;
class PoreSizeWidget;
class VoronoiWidget;
class NetworkWidget;

class GLStack : public QStackedWidget {
  Q_OBJECT

 public:
  GLStack(QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
  // In index order; the typed pointers below name the same widgets.
  std::array<CentralPage*, page_count> page_widgets{};
  VTKWidget* vtk_widget = nullptr;
  CoordNumWidget* coord_num_widget = nullptr;
  AngleWidget* angle_widget = nullptr;
  PDFWidget* pdf_widget = nullptr;
  RingHistogramWidget* ring_histogram_widget = nullptr;
  CavityHistogramWidget* cavity_histogram_widget = nullptr;
  PoreSizeWidget* pore_size_widget = nullptr;
  VoronoiWidget* voronoi_widget = nullptr;
  NetworkWidget* network_widget = nullptr;

  // Makes the page current and calls its `activate`.
  void activate(int index);
  // Subscribes every page to the current structure, in index order.
  void follow(CurrentStructure& current);
};

class CentralWidget : public QWidget {
  Q_OBJECT

 public:
  CentralWidget(QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
  Control* control;
  QComboBox* combo = nullptr;
  GLStack* gl_stack = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace vitrel::gui
