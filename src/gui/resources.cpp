#include "gui/resources.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vitrel::gui {

// Installed, the icons and splash live in <bin>/../share/vitrel; in the build
// tree they sit beside the executable.
QString resource_path(const QString& relative) {
  const QDir bin(QCoreApplication::applicationDirPath());
  const QString shared = QDir::cleanPath(bin.filePath("../share/vitrel/" + relative));
  if (QFileInfo::exists(shared)) return shared;
  return bin.filePath(relative);
}

QIcon resource_icon(const QString& name) { return QIcon(resource_path("icons/" + name)); }

QString template_path(const QString& kind) {
  return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath("../share/vitrel/templates/" + kind));
}

QString guide_path() {
  const QString page = QDir::cleanPath(
      QDir(QCoreApplication::applicationDirPath()).filePath("../share/doc/vitrel/html/index.html"));
  return QFileInfo::exists(page) ? page : QString();
}

}  // namespace vitrel::gui
