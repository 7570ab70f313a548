/*
 * Builds the 3D page around a VTKView and connects its renderer to a Visualization, which does the
 * scene building. The constructor gives that object the renderer and the view; the scene methods
 * then delegate to it and schedule a repaint. With a main window, the current structure is asked
 * of the Visualization, without one it is the page's own.
 */
#include "gui/view3d/vtk_widget.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <vtkAxesActor.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkLight.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkRenderer.h>

#include "core/atoms.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"

namespace vitrel::gui {

VTKWidget::VTKWidget(QWidget* parent, WindowServices* main_window, Visualization* vis)
    : CentralPage(parent, main_window), vis(vis) {
  if (this->vis) {
    settings_results = this->vis->settings_results;
  } else {
    // own_vis_ only keeps the object alive; the code below goes through vis in both cases.
    own_vis_ = std::make_unique<Visualization>(nullptr);
    this->vis = own_vis_.get();
  }

  datasetlabel = new QLabel("No data loaded.", this);
  datasetlabel->setAlignment(Qt::AlignHCenter);
  vtkWidget = new VTKView(this);
  vtkWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(datasetlabel);
  layout->addWidget(vtkWidget, 1);

  ren = vtkSmartPointer<vtkRenderer>::New();
  vtkWidget->render_window()->AddRenderer(ren);
  iren = vtkWidget->interactor();
  this->vis->render = ren;
  this->vis->vtk_widget = vtkWidget;
  // The view installs the trackball camera style.

  auto light1 = vtkSmartPointer<vtkLight>::New();
  light1->SetFocalPoint(1.875, 0.6125, 0);
  light1->SetPosition(87.5, 161.25, 100);
  auto light2 = vtkSmartPointer<vtkLight>::New();
  light2->SetPosition(-161.25, -87.5, -100);
  ren->AddLight(light1);
  ren->AddLight(light2);

  auto axes_actor = vtkSmartPointer<vtkAxesActor>::New();
  axes = vtkSmartPointer<vtkOrientationMarkerWidget>::New();
  axes->SetOutlineColor(0.93, 0.57, 0.13);
  axes->SetOrientationMarker(axes_actor);
  axes->SetViewport(0.0, 0.0, 0.2, 0.2);
  axes->SetDefaultRenderer(ren);
  // The marker widget cannot be enabled before it has an interactor, so this order matters.
  axes->SetInteractor(iren);
  axes->SetEnabled(1);
  // The marker, in the lower left fifth of the view, then takes no mouse input and leaves dragging
  // to the camera.
  axes->InteractiveOff();

  ren->ResetCamera();
  // Same gradient as the GRAD case of set_background: black at the bottom, blue at the top.
  ren->GradientBackgroundOn();
  ren->SetBackground(0, 0, 0);
  ren->SetBackground2(0, 0, 1);
}

VTKWidget::~VTKWidget() {
  // Done while the view still exists: as a child widget it is deleted only after this destructor
  // and the members are finished.
  if (axes) axes->SetEnabled(0);
  // A Visualization passed in can outlive the page, so its pointer is cleared, but only if it
  // still refers to this page's view.
  if (vis && vis->vtk_widget == vtkWidget) vis->vtk_widget = nullptr;
}

// The repaint is only scheduled, so callers return before the new frame is drawn.
void VTKWidget::update() { vtkWidget->render(); }

void VTKWidget::create_scene() {
  vis->create_scene(ren);
  update();
}

void VTKWidget::update_scene() {
  vis->update_scene();
  update();
}

void VTKWidget::clear_scene() {
  vis->clear_scene();
  update();
  // An empty scene names no structure.
  const CompSettingResult* current = main_window ? vis->current() : settings_results.get();
  if (!current || !current->atoms || current->atoms->number == 0) datasetlabel->setText("No data loaded.");
}

void VTKWidget::update_status(CompSettingResult& sr) {
  // If sr is the page's own structure, ownership is shared. Otherwise the pointer is an alias that
  // owns nothing, and the caller must keep sr alive while vis refers to it.
  if (!main_window) {
    // Without a main window the page's own structure is the current one.
    vis->settings_results = settings_results.get() == &sr ? settings_results : SettingsResultsPtr(SettingsResultsPtr(), &sr);
  }
  vis->create_scene(ren);
  update();
  const CompSettingResult* current = main_window ? vis->current() : &sr;
  // For a structure without atoms the label keeps its previous text.
  if (current && current->atoms && current->atoms->number > 0)
    datasetlabel->setText(QString::fromStdString(current->display_name()));
}

void VTKWidget::set_background(int type) {
  switch (type) {
    case Visualization::GRAD:
      ren->GradientBackgroundOn();
      ren->SetBackground(0, 0, 0);
      ren->SetBackground2(0, 0, 1);
      break;
    case Visualization::BLACK:
      ren->GradientBackgroundOff();
      ren->SetBackground(0, 0, 0);
      break;
    case Visualization::WHITE:
      ren->GradientBackgroundOff();
      ren->SetBackground(1, 1, 1);
      break;
    default:
      // An unknown type leaves the renderer, the recorded colour and the frame untouched.
      return;
  }
  vis->back_color = static_cast<Visualization::BackColorType>(type);
  update();
}

bool VTKWidget::save_screenshot(const std::string& path) { return vis->save_screenshot(path); }

}  // namespace vitrel::gui
