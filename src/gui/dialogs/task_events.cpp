#include "gui/dialogs/task_events.hpp"

namespace vitrel::gui {

TaskEvents& task_events() {
  static TaskEvents* events = new TaskEvents;  // lives as long as the process, like the message callbacks
  return *events;
}

}  // namespace vitrel::gui
