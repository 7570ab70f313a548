#include "gui/resources.hpp"

#include <QCoreApplication>
#include <QDir>

namespace vitrel::gui {

QString resource_path(const QString& relative) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(relative);
}

QIcon resource_icon(const QString& name) { return QIcon(resource_path("icons/" + name)); }

QString template_path(const QString& kind) {
  return QDir::cleanPath(resource_path("../share/vitrel/templates/" + kind));
}

}  // namespace vitrel::gui
