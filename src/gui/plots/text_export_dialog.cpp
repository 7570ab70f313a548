/*
 * Asks for a text file name and passes it to the caller's write function; cancelling the dialog
 * skips the call.
 */
#include "gui/plots/text_export_dialog.hpp"

#include <QFileDialog>
#include <QMessageBox>

#include <exception>

namespace vitrel::gui {

void export_text_dialog(QWidget* parent, const QString& caption, const QString& proposed,
                        const std::function<void(const QString&)>& write) {
  const QString path = QFileDialog::getSaveFileName(parent, caption, proposed, "Text Files (*.txt)");
  if (path.isEmpty()) return;
  // The write function signals failure by throwing, and only exceptions derived from
  // std::exception are caught here.
  try {
    write(path);
  } catch (const std::exception& e) {
    QMessageBox::warning(parent, "Cannot export data",
                             QString("Could not export %1:\n%2").arg(path, QString::fromStdString(e.what())));
  }
}

}  // namespace vitrel::gui
