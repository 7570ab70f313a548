#include "gui/dialogs/task_events.hpp"

#include <QCoreApplication>

namespace vitrel::gui {

TaskEvents& task_events() {
  // Lives as long as the process, like the message callbacks; on the GUI
  // thread whichever thread asks first, so that receivers there get the
  // worker's signals queued.
  static TaskEvents* events = [] {
    auto* made = new TaskEvents;
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return *events;
}

}  // namespace vitrel::gui
