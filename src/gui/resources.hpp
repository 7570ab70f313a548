#pragma once
// Resource files (splash image, icons) installed beside the executable and
// found relative to it, never to the working directory.
#include <QIcon>
#include <QString>

namespace vitrel::gui {

// <directory of the executable>/<relative>.
QString resource_path(const QString& relative);
// The icon "icons/<name>" beside the executable.
QIcon resource_icon(const QString& name);

}  // namespace vitrel::gui
