#pragma once
// What the window hears of the long work run by `run_in_background`: its
// title when it starts, each step and percentage, and its end (the status
// bar shows them). Emitted on the GUI thread for start and end and from the
// worker for steps and percentages; receivers on the GUI thread get those queued.
#include <QObject>
#include <QString>

namespace vitrel::gui {

class TaskEvents : public QObject {
  Q_OBJECT

 signals:
  void started(const QString& title);
  void step(const QString& text);
  void progress(int percent);
  // `finished` is false when the work was cancelled or failed.
  void ended(bool finished);
};

// The one instance, living on the GUI thread.
TaskEvents& task_events();

}  // namespace vitrel::gui
