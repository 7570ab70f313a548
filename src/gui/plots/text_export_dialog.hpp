#pragma once
// The "Export Data" button of the plot pages: ask for a text file, write it,
// and show a failure instead of letting it escape into the event loop.
#include <QString>

#include <functional>

class QWidget;

namespace vitrel::gui {

void export_text_dialog(QWidget* parent, const QString& caption, const QString& proposed,
                        const std::function<void(const QString&)>& write);

}  // namespace vitrel::gui
