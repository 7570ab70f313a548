#pragma once
// Long work off the GUI thread: the task runs on a QThread while a progress
// dialog (shown once the work takes longer than half a second) reports it and
// offers Cancel, which asks the task to stop. The caller waits in a local
// event loop, so the window keeps painting.
#include <QString>

#include <functional>

#include "util/progress.hpp"

class QWidget;

namespace vitrel::gui {

// True when the task finished; false when it was cancelled (util::Cancelled).
// Any other exception of the task is thrown again here, on the GUI thread.
bool run_in_background(QWidget* parent, const QString& title, const std::function<void(util::Progress&)>& task);

}  // namespace vitrel::gui
