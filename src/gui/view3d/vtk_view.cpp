/*
 * Bridges Qt's event loop and VTK. The constructor wires two callback commands that carry VTK's
 * requests back into the widget: the render window asks about the context and cursor, the
 * interactor asks for repaints and timers. In the other direction, Qt's input handlers store
 * position and modifiers in the interactor and then invoke the matching VTK event. Interaction
 * leads to a repaint request, and drawing happens in paintGL once initializeGL has set
 * initialized_. Losing the context clears that flag through release_graphics until initializeGL
 * runs again.
 */
#include "gui/view3d/vtk_view.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkGenericRenderWindowInteractor.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkOpenGLState.h>
#include <vtkRenderWindowInteractor.h>

#include "gui/view3d/camera_framing.hpp"

#ifndef GL_LEQUAL
// Fallback definitions, used when none of the included headers brings in the OpenGL constants that
// paintGL needs.
#define GL_LEQUAL 0x0203
#endif
#ifndef GL_DRAW_FRAMEBUFFER
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif

namespace vitrel::gui {

namespace {

// Qt has one shape per diagonal, so opposite corners share a cursor: NE and SW give
// SizeBDiagCursor, NW and SE give SizeFDiagCursor. Any value not listed falls back to the arrow.
Qt::CursorShape qt_cursor(int vtk_cursor) {
  switch (vtk_cursor) {
    case VTK_CURSOR_CROSSHAIR: return Qt::CrossCursor;
    case VTK_CURSOR_SIZEALL: return Qt::SizeAllCursor;
    case VTK_CURSOR_SIZENS: return Qt::SizeVerCursor;
    case VTK_CURSOR_SIZEWE: return Qt::SizeHorCursor;
    case VTK_CURSOR_SIZENE: return Qt::SizeBDiagCursor;
    case VTK_CURSOR_SIZENW: return Qt::SizeFDiagCursor;
    case VTK_CURSOR_SIZESE: return Qt::SizeFDiagCursor;
    case VTK_CURSOR_SIZESW: return Qt::SizeBDiagCursor;
    case VTK_CURSOR_HAND: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
  }
}

// The key symbol VTK's interactor styles compare against.
const char* key_symbol(int key) {
  switch (key) {
    case Qt::Key_Left: return "Left";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Up: return "Up";
    case Qt::Key_Down: return "Down";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Return: return "Return";
    case Qt::Key_Space: return "space";
    // Qt::Key_Shift does not tell left from right, so modifier keys are reported under their
    // left-hand names.
    case Qt::Key_Shift: return "Shift_L";
    case Qt::Key_Control: return "Control_L";
    case Qt::Key_Alt: return "Alt_L";
    case Qt::Key_Delete: return "Delete";
    case Qt::Key_Plus: return "plus";
    case Qt::Key_Minus: return "minus";
    // Null tells forward_key to try the typed character itself as the symbol.
    default: return nullptr;
  }
}

}  // namespace

void VTKView::set_default_surface_format() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 2);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
}

VTKView::VTKView(QWidget* parent)
    : QOpenGLWidget(parent),
      render_window_(vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New()),
      interactor_(vtkSmartPointer<vtkGenericRenderWindowInteractor>::New()) {
  // Without a focus policy that accepts clicks and tabbing, the key handlers below would get no
  // events.
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive with no button held too, so that VTK can react to plain hovering.
  setMouseTracking(true);
  setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);

  // VTK renders only inside paintGL, where Qt's context is current.
  render_window_->SetReadyForRendering(false);
  // Render() then leaves the image in VTK's own framebuffers; paintGL does the blit itself,
  // because only it knows which framebuffer Qt wants filled.
  render_window_->SetFrameBlitModeToNoBlit();
  render_window_->SetMultiSamples(0);
  render_window_->SetInteractor(interactor_);
  // The two objects refer to each other: the window gets its interactor above, the interactor its
  // window here.
  interactor_->SetRenderWindow(render_window_);
  // Interaction asks Qt for a repaint instead of rendering itself.
  interactor_->EnableRenderOff();
  auto style = vtkSmartPointer<vtkInteractorStyleTrackballCamera>::New();
  interactor_->SetInteractorStyle(style);

  // VTK's callback is a plain function pointer, so the lambda captures nothing and gets the view
  // through the client data. That raw pointer is why the destructor removes the observers.
  auto window_command = vtkSmartPointer<vtkCallbackCommand>::New();
  window_command->SetClientData(this);
  window_command->SetCallback([](vtkObject* caller, unsigned long id, void* client, void* data) {
    static_cast<VTKView*>(client)->on_window_event(caller, id, data);
  });
  for (unsigned long id : {vtkCommand::WindowMakeCurrentEvent, vtkCommand::WindowIsCurrentEvent,
                           vtkCommand::WindowFrameEvent, vtkCommand::WindowIsDirectEvent,
                           vtkCommand::WindowSupportsOpenGLEvent, vtkCommand::CursorChangedEvent})
    render_window_->AddObserver(id, window_command);

  auto interactor_command = vtkSmartPointer<vtkCallbackCommand>::New();
  interactor_command->SetClientData(this);
  interactor_command->SetCallback([](vtkObject* caller, unsigned long id, void* client, void* data) {
    static_cast<VTKView*>(client)->on_interactor_event(caller, id, data);
  });
  for (unsigned long id : {vtkCommand::RenderEvent, vtkCommand::CreateTimerEvent, vtkCommand::DestroyTimerEvent})
    interactor_->AddObserver(id, interactor_command);
}

VTKView::~VTKView() {
  // The timers are children of this widget and are deleted later by QObject; stopping them keeps a
  // timeout from reaching a half-destroyed view.
  for (auto& [id, timer] : timers_) timer->stop();
  // QOpenGLWidget's destructor destroys the context after this object has
  // stopped being a VTKView: its signal must not reach release_graphics then.
  if (QOpenGLContext* ctx = context()) disconnect(ctx, nullptr, this, nullptr);
  // Runs before the observers go, so that a make-current request from VTK during the release is
  // still answered by on_window_event.
  release_graphics();
  // Whoever else holds a reference can keep the window or interactor alive beyond this view, and
  // neither may call back into it then.
  render_window_->RemoveAllObservers();
  interactor_->RemoveAllObservers();
}

vtkGenericOpenGLRenderWindow* VTKView::render_window() const { return render_window_; }
vtkGenericRenderWindowInteractor* VTKView::interactor() const { return interactor_; }

// Reached from the destructor and from the context's aboutToBeDestroyed signal. The initialized_
// test makes a second call a no-op, and clearing the flag at the end keeps paintGL idle until a
// new context is set up.
void VTKView::release_graphics() {
  if (!initialized_ || !context()) return;
  // OpenGL objects can be deleted only while their context is current.
  QOpenGLWidget::makeCurrent();
  render_window_->ReleaseGraphicsResources(render_window_);
  render_window_->SetReadyForRendering(false);
  doneCurrent();
  initialized_ = false;
}

void VTKView::initializeGL() {
  // A new context (first show, or a move to another top-level window): VTK's
  // resources from an earlier one are gone with it.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VTKView::release_graphics,
          Qt::UniqueConnection);
  render_window_->SetReadyForRendering(true);
  // The context belongs to Qt, so VTK must not treat it as its own to destroy.
  render_window_->SetOwnContext(0);
  render_window_->OpenGLInitContext();
  // Qt measures widgets in logical pixels, VTK in device pixels: 800 x 600 at a ratio of 1.5
  // becomes 1200 x 900.
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(width() * ratio), h = static_cast<int>(height() * ratio);
  render_window_->SetSize(w, h);
  interactor_->SetSize(w, h);
  // The interactor outlives a context change, so it is initialized only the first time.
  if (!interactor_->GetInitialized()) interactor_->Initialize();
  initialized_ = true;
}

// Needs the widget's context to be current: Qt sees to that for its own calls, render_now does it
// by hand.
void VTKView::paintGL() {
  if (!initialized_) return;
  vtkOpenGLState* state = render_window_->GetState();
  // Qt changed GL state behind VTK's cache since the last frame.
  state->Reset();
  // Push and Pop bracket the frame, so that the state changed in between is restored in VTK's
  // cache and in OpenGL alike.
  state->Push();
  state->vtkglDepthFunc(GL_LEQUAL);
  render_window_->Render();
  // Qt's framebuffer is the blit target and has to be bound after Render(), which binds VTK's own.
  // Its id is asked for on each frame because Qt may recreate it, for instance on a resize.
  state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
  render_window_->BlitDisplayFramebuffer();
  state->Pop();
}

// Calls paintGL directly instead of waiting for the event loop, so the image is ready on return.
// The update() afterwards lets Qt show the same state on screen.
bool VTKView::render_now() {
  if (!initialized_ || !context()) return false;
  QOpenGLWidget::makeCurrent();
  paintGL();
  doneCurrent();
  QOpenGLWidget::update();
  return true;
}

// Qt merges pending requests, so several calls in a row cost one frame.
void VTKView::render() { QOpenGLWidget::update(); }

// The sizes come in logical pixels and the products are truncated: a width of 333 at a ratio of
// 1.5 gives 499. The interactor needs the same size as the window, since it flips mouse y with its
// height.
void VTKView::resizeGL(int w, int h) {
  const qreal ratio = devicePixelRatioF();
  const int pw = static_cast<int>(w * ratio), ph = static_cast<int>(h * ratio);
  render_window_->SetSize(pw, ph);
  interactor_->UpdateSize(pw, ph);
  interactor_->InvokeEvent(vtkCommand::ConfigureEvent, nullptr);
}

void VTKView::on_window_event(vtkObject*, unsigned long event_id, void* call_data) {
  switch (event_id) {
    case vtkCommand::WindowMakeCurrentEvent: {
      // Not QOpenGLWidget::makeCurrent(): it rebinds Qt's framebuffer behind
      // VTK's state cache.
      QOpenGLContext* ctx = context();
      if (!ctx) return;
      // surface() is null once the context has been released with doneCurrent(), so a request from
      // outside a paint takes the widget's own route.
      if (ctx->surface())
        ctx->makeCurrent(ctx->surface());
      else
        QOpenGLWidget::makeCurrent();
      break;
    }
    // The call data is an output slot here: VTK reads the answer from it after the event returns.
    case vtkCommand::WindowIsCurrentEvent: {
      auto* current = static_cast<bool*>(call_data);
      *current = context() && QOpenGLContext::currentContext() == context();
      break;
    }
    case vtkCommand::WindowIsDirectEvent:
    case vtkCommand::WindowSupportsOpenGLEvent:
      *static_cast<int*>(call_data) = 1;
      break;
    case vtkCommand::CursorChangedEvent:
      setCursor(qt_cursor(*static_cast<int*>(call_data)));
      break;
    // WindowFrameEvent ends here without action, since Qt itself puts the finished frame on
    // screen.
    default:
      break;
  }
}

void VTKView::on_interactor_event(vtkObject*, unsigned long event_id, void*) {
  switch (event_id) {
    case vtkCommand::RenderEvent:
      QOpenGLWidget::update();
      break;
    case vtkCommand::CreateTimerEvent: {
      const int id = interactor_->GetTimerEventId();
      const bool one_shot = interactor_->GetTimerEventType() == vtkRenderWindowInteractor::OneShotTimer;
      auto* timer = new QTimer(this);
      timer->setSingleShot(one_shot);
      // At least 1 ms, because a QTimer with interval 0 fires on every pass of the event loop.
      timer->setInterval(std::max(1, interactor_->GetTimerEventDuration()));
      connect(timer, &QTimer::timeout, this, [this, id, one_shot] {
        // TimerEvent passes the id by non-const pointer, which the captured constant cannot
        // provide.
        int timer_id = id;
        interactor_->InvokeEvent(vtkCommand::TimerEvent, &timer_id);
        // Leads back to DestroyTimerEvent below, which drops the map entry of the timer that has
        // just fired.
        if (one_shot) interactor_->DestroyTimer(timer_id);
      });
      if (auto old = timers_.find(id); old != timers_.end()) old->second->deleteLater();
      timers_[id] = timer;
      // VTK hands this platform id back when it destroys the timer. Using the VTK id for both
      // makes the lookup in timers_ find the same key.
      interactor_->SetTimerEventPlatformId(id);
      timer->start();
      break;
    }
    case vtkCommand::DestroyTimerEvent: {
      if (auto it = timers_.find(interactor_->GetTimerEventPlatformId()); it != timers_.end()) {
        it->second->stop();
        // Deletion is deferred because a one-shot timer gets here from inside its own timeout
        // signal.
        it->second->deleteLater();
        timers_.erase(it);
      }
      break;
    }
    default:
      break;
  }
}

// Must run before the event is invoked, as VTK's observers read position and modifiers from the
// interactor. Coordinates are scaled and rounded, then y is flipped from Qt's top-left origin to
// VTK's bottom-left one: y = 50 at ratio 1.5 is 75, and in a view 900 pixels high becomes 900 - 75
// - 1 = 824.
void VTKView::set_mouse_info(const QPointF& pos, Qt::KeyboardModifiers modifiers, int repeat) {
  const qreal ratio = devicePixelRatioF();
  interactor_->SetEventInformationFlipY(static_cast<int>(pos.x() * ratio + 0.5), static_cast<int>(pos.y() * ratio + 0.5),
                                        (modifiers & Qt::ControlModifier) ? 1 : 0,
                                        (modifiers & Qt::ShiftModifier) ? 1 : 0, 0, repeat);
  interactor_->SetAltKey((modifiers & Qt::AltModifier) ? 1 : 0);
}

void VTKView::mousePressEvent(QMouseEvent* event) {
  set_mouse_info(event->position(), event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: interactor_->InvokeEvent(vtkCommand::LeftButtonPressEvent, event); break;
    case Qt::MiddleButton: interactor_->InvokeEvent(vtkCommand::MiddleButtonPressEvent, event); break;
    case Qt::RightButton: interactor_->InvokeEvent(vtkCommand::RightButtonPressEvent, event); break;
    default: break;
  }
}

// Qt sends this in place of the second press. It is passed on as a press with repeat count 1, so
// the release that follows has its partner.
void VTKView::mouseDoubleClickEvent(QMouseEvent* event) {
  set_mouse_info(event->position(), event->modifiers(), 1);
  switch (event->button()) {
    case Qt::LeftButton: interactor_->InvokeEvent(vtkCommand::LeftButtonPressEvent, event); break;
    case Qt::MiddleButton: interactor_->InvokeEvent(vtkCommand::MiddleButtonPressEvent, event); break;
    case Qt::RightButton: interactor_->InvokeEvent(vtkCommand::RightButtonPressEvent, event); break;
    default: break;
  }
}

void VTKView::mouseMoveEvent(QMouseEvent* event) {
  set_mouse_info(event->position(), event->modifiers());
  interactor_->InvokeEvent(vtkCommand::MouseMoveEvent, event);
}

void VTKView::mouseReleaseEvent(QMouseEvent* event) {
  set_mouse_info(event->position(), event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton: interactor_->InvokeEvent(vtkCommand::LeftButtonReleaseEvent, event); break;
    case Qt::MiddleButton: interactor_->InvokeEvent(vtkCommand::MiddleButtonReleaseEvent, event); break;
    case Qt::RightButton: interactor_->InvokeEvent(vtkCommand::RightButtonReleaseEvent, event); break;
    default: break;
  }
}

void VTKView::wheelEvent(QWheelEvent* event) {
  set_mouse_info(event->position(), event->modifiers());
  // Vertical motion wins and horizontal motion is the fallback: (0, -120) gives -120, (40, 0)
  // gives 40. With both zero, no VTK event is sent.
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  // VTK zooms a whole step per event; a notch moves 10 %, finer touchpad
  // events their share of it.
  if (auto* style = vtkInteractorStyle::SafeDownCast(interactor_->GetInteractorStyle()))
    style->SetMouseWheelMotionFactor(wheel_motion_factor(delta));
  if (delta > 0)
    interactor_->InvokeEvent(vtkCommand::MouseWheelForwardEvent, event);
  else if (delta < 0)
    interactor_->InvokeEvent(vtkCommand::MouseWheelBackwardEvent, event);
  event->accept();
}

// A typed "r" gives ascii 114 and symbol "r"; the left arrow has no text, so ascii is 0 and the
// symbol "Left"; "+" gives ascii 43 but the symbol "plus", as the table comes first.
void VTKView::forward_key(QKeyEvent* event, unsigned long vtk_event) {
  const QString text = event->text();
  const char ascii = text.size() == 1 && text.at(0).unicode() < 128 ? static_cast<char>(text.at(0).unicode()) : 0;
  // Has to live until the end of the method, because symbol may point into it.
  const QByteArray plain = text.toLatin1();
  const char* symbol = key_symbol(event->key());
  if (!symbol && ascii >= 33 && ascii < 127) symbol = plain.constData();
  const QPoint pos = mapFromGlobal(QCursor::pos());
  const qreal ratio = devicePixelRatioF();
  interactor_->SetEventInformationFlipY(static_cast<int>(pos.x() * ratio), static_cast<int>(pos.y() * ratio),
                                        (event->modifiers() & Qt::ControlModifier) ? 1 : 0,
                                        (event->modifiers() & Qt::ShiftModifier) ? 1 : 0, ascii,
                                        event->isAutoRepeat() ? 1 : 0, symbol ? symbol : "");
  interactor_->SetAltKey((event->modifiers() & Qt::AltModifier) ? 1 : 0);
  interactor_->InvokeEvent(vtk_event, event);
  // CharEvent follows the press only when there is an ASCII character, so arrow keys and releases
  // do not produce one.
  if (vtk_event == vtkCommand::KeyPressEvent && ascii != 0) interactor_->InvokeEvent(vtkCommand::CharEvent, event);
}

void VTKView::keyPressEvent(QKeyEvent* event) { forward_key(event, vtkCommand::KeyPressEvent); }
void VTKView::keyReleaseEvent(QKeyEvent* event) { forward_key(event, vtkCommand::KeyReleaseEvent); }

void VTKView::enterEvent(QEnterEvent* event) {
  interactor_->InvokeEvent(vtkCommand::EnterEvent, event);
  QOpenGLWidget::enterEvent(event);
}

void VTKView::leaveEvent(QEvent* event) {
  interactor_->InvokeEvent(vtkCommand::LeaveEvent, event);
  QOpenGLWidget::leaveEvent(event);
}

}  // namespace vitrel::gui
