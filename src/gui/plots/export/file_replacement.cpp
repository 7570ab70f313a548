#include "gui/plots/export/file_replacement.hpp"

#include <QSaveFile>

#include "core/errors.hpp"

namespace vitrel::gui {

void replace_file(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw core::FileSystemError(QString("Cannot write %1: %2").arg(path, reason).toStdString());
  }
}

}  // namespace vitrel::gui
