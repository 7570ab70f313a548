/*
 * Declares the stack that holds the pages and the widget that pairs it with a combo box of page
 * titles. The stack switches pages and passes status updates on to them; the outer widget has
 * pointers of its own for the same page types.
 */
#pragma once
// The central area: a combo box choosing one of six pages held in a stack.
#include <QStackedWidget>
#include <QWidget>

#include <array>

#include "gui/comp_setting_result.hpp"

class QComboBox;

namespace vitrel::gui {

// Declared only by name: the members below are pointers, so users of this header need not include
// the page headers.
class Control;
class MainWidget;
class VTKWidget;
class CoordNumWidget;
class AngleWidget;
class PDFWidget;
class RingHistogramWidget;
class CavityHistogramWidget;

class GLStack : public QStackedWidget {
  Q_OBJECT

 public:
  GLStack(QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
  VTKWidget* vtk_widget = nullptr;
  CoordNumWidget* coord_num_widget = nullptr;
  AngleWidget* angle_widget = nullptr;
  PDFWidget* pdf_widget = nullptr;
  RingHistogramWidget* ring_histogram_widget = nullptr;
  CavityHistogramWidget* cavity_histogram_widget = nullptr;

  // Makes the page current and calls its `activate`.
  void activate(int index);
  // `update_status` of every page in index order.
  void update_status(CompSettingResult& settings_results);
};

class CentralWidget : public QWidget {
  Q_OBJECT

 public:
  CentralWidget(QWidget* parent, MainWidget* main_window);

  MainWidget* main_window;
  Control* control;
  // The order matches PageIndex: title 0 is PAGE_3D and title 5 is PAGE_CAVITY_HISTOGRAM. Moving a
  // title means moving its page as well.
  std::array<const char*, 6> widget_titles{"3D View",
                                           "Coordination Number Histogram",
                                           "Bond Angle Histogram",
                                           "Pair Distribution Function",
                                           "Ring Histogram",
                                           "Cavity Histogram"};
  QComboBox* combo = nullptr;
  GLStack* gl_stack = nullptr;
  VTKWidget* vtk_widget = nullptr;
  CoordNumWidget* coord_num_widget = nullptr;
  AngleWidget* angle_widget = nullptr;
  PDFWidget* pdf_widget = nullptr;
  RingHistogramWidget* ring_histogram_widget = nullptr;
  CavityHistogramWidget* cavity_histogram_widget = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace vitrel::gui
