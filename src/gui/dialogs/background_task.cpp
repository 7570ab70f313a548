#include "gui/dialogs/background_task.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "gui/dialogs/progress_dialog.hpp"
#include "gui/dialogs/task_events.hpp"

namespace vitrel::gui {

namespace {

using dialogs::ProgressDialog;

// The window of the task now running, for the message callbacks; a nested
// task's window takes over until it ends.
std::mutex active_mutex;
ProgressDialog* active_dialog = nullptr;
// GUI thread only: questions open over the running task, and whether its
// window became due meanwhile.
int paused_count = 0;
bool show_when_resumed = false;

class ActiveDialog {
 public:
  explicit ActiveDialog(ProgressDialog* dialog) {
    std::lock_guard lock(active_mutex);
    previous_ = std::exchange(active_dialog, dialog);
  }
  ~ActiveDialog() {
    std::lock_guard lock(active_mutex);
    active_dialog = previous_;
  }
  ActiveDialog(const ActiveDialog&) = delete;
  ActiveDialog& operator=(const ActiveDialog&) = delete;

 private:
  ProgressDialog* previous_;
};

// Forwards reports to the dialog on the GUI thread; never waits for it.
class DialogProgress : public util::Progress {
 public:
  explicit DialogProgress(ProgressDialog* dialog) : dialog_(dialog) {}
  void report(double fraction) override {
    const int value = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    // Work counted per item reports far more often than the bar can change.
    if (last_.exchange(value, std::memory_order_relaxed) == value) return;
    dialog_->progress(value);
    emit task_events().progress(value);
  }
  void step(const std::string& text) override {
    last_.store(-1, std::memory_order_relaxed);
    dialog_->start_step(text);
    emit task_events().step(QString::fromStdString(text));
  }

 private:
  ProgressDialog* dialog_;
  std::atomic<int> last_{-1};
};

// While work runs over the main window, the window keeps painting and its dock
// tabs can still be switched, but nothing that could start other work or change
// the structure takes input: mouse, key, wheel, drop and shortcut events for
// the window's other widgets are swallowed. Nothing is disabled, so nothing is
// repainted for it (a repaint of a large model's 3D view takes seconds).
// Dialogs the work opens (the element question) are windows of their own.
class WindowInputLock : public QObject {
 public:
  explicit WindowInputLock(QMainWindow* window) : window_(window) { qApp->installEventFilter(this); }
  ~WindowInputLock() override { qApp->removeEventFilter(this); }
  WindowInputLock(const WindowInputLock&) = delete;
  WindowInputLock& operator=(const WindowInputLock&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Shortcut:
        if (qobject_cast<QAction*>(watched)) return true;
        [[fallthrough]];
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        // The dock tab bars are the main window's own children.
        if (qobject_cast<QTabBar*>(widget) && widget->parentWidget() == window_) return false;
        return true;
      }
      default: return false;
    }
  }

 private:
  QPointer<QMainWindow> window_;
};

}  // namespace

void show_progress_percent(int value) {
  std::lock_guard lock(active_mutex);
  if (!active_dialog) return;
  active_dialog->progress(value);
  emit task_events().progress(value);
}

void show_step_line(const std::vector<std::string>& words) {
  std::lock_guard lock(active_mutex);
  if (active_dialog) active_dialog->print_step(words);
}

ProgressWindowPaused::ProgressWindowPaused() {
  std::lock_guard lock(active_mutex);
  ++paused_count;
  if (active_dialog && active_dialog->isVisible()) {
    was_visible_ = true;
    active_dialog->hide();
  }
}

ProgressWindowPaused::~ProgressWindowPaused() {
  std::lock_guard lock(active_mutex);
  if (--paused_count > 0) return;
  if (active_dialog && (was_visible_ || show_when_resumed)) active_dialog->show();
  show_when_resumed = false;
}

bool run_in_background(QWidget* parent, const QString& title, const std::function<void(util::Progress&)>& task,
                       int show_after_ms) {
  // Over the main window the tabs stay usable (see WindowInputLock); over a
  // dialog (the calculation settings) that dialog waits.
  auto* main_window = parent ? qobject_cast<QMainWindow*>(parent->window()) : nullptr;
  ProgressDialog dialog(title, main_window ? main_window : parent);
  std::unique_ptr<WindowInputLock> lock;
  if (main_window)
    lock = std::make_unique<WindowInputLock>(main_window);
  else
    dialog.setWindowModality(Qt::WindowModal);
  DialogProgress progress(&dialog);
  std::exception_ptr failure;
  bool cancelled = false;
  QThread* thread = QThread::create([&] {
    try {
      task(progress);
    } catch (const util::Cancelled&) {
      cancelled = true;
    } catch (...) {
      failure = std::current_exception();
    }
  });
  QEventLoop loop;
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  QObject::connect(&dialog, &ProgressDialog::canceled, &dialog, [&progress] { progress.request_stop(); });
  // Closing the window (Escape, the title bar) is a Cancel too.
  QObject::connect(&dialog, &QDialog::rejected, &dialog, [&progress] { progress.request_stop(); });
  QTimer show_timer;
  show_timer.setSingleShot(true);
  QObject::connect(&show_timer, &QTimer::timeout, &dialog, [&dialog] {
    if (paused_count > 0)
      show_when_resumed = true;
    else
      dialog.show();
  });
  emit task_events().started(title);
  {
    ActiveDialog active(&dialog);
    thread->start();
    if (show_after_ms <= 0)
      dialog.show();
    else
      show_timer.start(show_after_ms);
    loop.exec();
    thread->wait();
  }
  delete thread;
  show_timer.stop();
  dialog.hide();
  emit task_events().ended(!cancelled && !failure);
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}

}  // namespace vitrel::gui
