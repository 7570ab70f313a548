#pragma once
// A Qt 6 OpenGL widget hosting a VTK render window. VTK draws with Qt's
// context into its own framebuffers; paintGL renders and blits the result into
// the widget's framebuffer. Mouse, wheel, key and resize events go to a
// generic VTK interactor, whose timers are QTimers and whose cursor requests
// set the widget's cursor.
#include <QOpenGLWidget>

#include <map>
#include <memory>

#include <vtkSmartPointer.h>

class QTimer;
class vtkGenericOpenGLRenderWindow;
class vtkGenericRenderWindowInteractor;
class vtkObject;

namespace vitrel::gui {

class VTKView : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit VTKView(QWidget* parent = nullptr);
  ~VTKView() override;

  // OpenGL 3.2 core with depth and no multisampling; call before the
  // QApplication is created.
  static void set_default_surface_format();

  vtkGenericOpenGLRenderWindow* render_window() const;
  vtkGenericRenderWindowInteractor* interactor() const;

  // Schedules a repaint (the render happens in paintGL).
  void render();
  // Renders at once into VTK's framebuffer (for captures); false while the
  // widget has no OpenGL context yet.
  bool render_now();
  bool is_initialized() const { return initialized_; }

 protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int w, int h) override;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void on_window_event(vtkObject* caller, unsigned long event_id, void* call_data);
  void on_interactor_event(vtkObject* caller, unsigned long event_id, void* call_data);
  void release_graphics();
  void set_mouse_info(const QPointF& pos, Qt::KeyboardModifiers modifiers, int repeat = 0);
  void forward_key(QKeyEvent* event, unsigned long vtk_event);

  vtkSmartPointer<vtkGenericOpenGLRenderWindow> render_window_;
  vtkSmartPointer<vtkGenericRenderWindowInteractor> interactor_;
  std::map<int, QTimer*> timers_;  // VTK timer id -> its QTimer
  bool initialized_ = false;
};

}  // namespace vitrel::gui
