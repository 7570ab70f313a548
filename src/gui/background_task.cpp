#include "gui/background_task.hpp"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace vitrel::gui {

namespace {

// Forwards reports to the dialog on the GUI thread; never waits for it.
class DialogProgress : public util::Progress {
 public:
  explicit DialogProgress(QProgressDialog* dialog) : dialog_(dialog) {}
  void report(double fraction) override {
    const int value = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    // Work counted per item reports far more often than the bar can change.
    if (last_.exchange(value, std::memory_order_relaxed) == value) return;
    QPointer<QProgressDialog> target = dialog_;
    QMetaObject::invokeMethod(
        dialog_,
        [target, value] {
          if (!target) return;
          target->setRange(0, 100);
          target->setValue(value);
        },
        Qt::QueuedConnection);
  }
  // A new step has done nothing yet, and most steps never say how far they
  // are: the bar runs as a busy indicator until the step reports a fraction.
  void step(const std::string& text) override {
    last_.store(-1, std::memory_order_relaxed);
    QPointer<QProgressDialog> target = dialog_;
    const QString label = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        dialog_,
        [target, label] {
          if (!target) return;
          target->setLabelText(label);
          target->setRange(0, 0);
        },
        Qt::QueuedConnection);
  }

 private:
  QProgressDialog* dialog_;
  std::atomic<int> last_{-1};
};

}  // namespace

bool run_in_background(QWidget* parent, const QString& title, const std::function<void(util::Progress&)>& task,
                       int show_after_ms) {
  QProgressDialog dialog(title, "Cancel", 0, 100, parent);
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(show_after_ms);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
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
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress] { progress.request_stop(); });
  thread->start();
  if (show_after_ms <= 0) dialog.show();
  loop.exec();
  thread->wait();
  delete thread;
  dialog.close();
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}

}  // namespace vitrel::gui
