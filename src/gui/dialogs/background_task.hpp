#pragma once
// Long work off the GUI thread: the task runs on a QThread while the progress
// window (gui/dialogs/progress_dialog.hpp, shown once the work takes longer
// than half a second, or at once) reports it, lists the step lines the work
// reports, and offers Cancel, which asks the task to stop. The caller waits in
// a local event loop, so the window keeps painting; over the main window its
// dock tabs can still be switched while the rest of the window takes no input
// until the task ends.
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "util/progress.hpp"

class QWidget;

namespace vitrel::gui {

// True when the task finished; false when it was cancelled (util::Cancelled).
// Any other exception of the task is thrown again here, on the GUI thread.
// The dialog shows once the work takes longer than `show_after_ms` (0: at once).
bool run_in_background(QWidget* parent, const QString& title, const std::function<void(util::Progress&)>& task,
                       int show_after_ms = 500);

// Receivers for the library's message callbacks (util/messages.hpp): a
// percentage and a step line reach the progress window of the task now
// running, and nothing while none runs. Safe from any thread.
void show_progress_percent(int value);
void show_step_line(const std::vector<std::string>& words);

// While one lives (on the GUI thread), the progress window of the running task
// stays hidden, so a question the task asks in a dialog is not covered by it;
// the window comes back afterwards if it was shown or due.
class ProgressWindowPaused {
 public:
  ProgressWindowPaused();
  ~ProgressWindowPaused();
  ProgressWindowPaused(const ProgressWindowPaused&) = delete;
  ProgressWindowPaused& operator=(const ProgressWindowPaused&) = delete;

 private:
  bool was_visible_ = false;
};

}  // namespace vitrel::gui
