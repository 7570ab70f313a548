#pragma once
// Page 0 of the central stack: a label naming the structure above the
// interactive 3D view, with fixed lights, an axes marker and three backgrounds.
#include <QWidget>

#include <memory>
#include <string>

#include <vtkSmartPointer.h>

#include "gui/central_page.hpp"

class QLabel;
class vtkGenericRenderWindowInteractor;
class vtkOrientationMarkerWidget;
class vtkRenderer;

namespace vitrel::gui {

class WindowServices;
class Visualization;
class VTKView;

class VTKWidget : public CentralPage {
  Q_OBJECT

 public:
  // In the window `vis` is the window's scene builder; without one (tests,
  // `main_window` null) the page makes its own.
  VTKWidget(QWidget* parent, WindowServices* main_window, Visualization* vis = nullptr);
  ~VTKWidget() override;

  Visualization* vis;

  QLabel* datasetlabel = nullptr;
  VTKView* vtkWidget = nullptr;
  vtkSmartPointer<vtkRenderer> ren;
  vtkGenericRenderWindowInteractor* iren = nullptr;
  vtkSmartPointer<vtkOrientationMarkerWidget> axes;

  void create_scene();
  void update_scene();
  void clear_scene();
  // Render and re-initialise the interactor.
  void update();
  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override { clear_scene(); }
  void set_background(int type);
  // The scene builder's screenshot of this view.
  bool save_screenshot(const std::string& path);

 private:
  std::unique_ptr<Visualization> own_vis_;
};

}  // namespace vitrel::gui
