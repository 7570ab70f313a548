#pragma once
// Resource files found relative to the executable, never to the working
// directory: the splash image and icons beside it, the list page templates
// in share/vitrel/templates beside its bin folder (so in the build tree too).
#include <QIcon>
#include <QString>

namespace vitrel::gui {

// <directory of the executable>/<relative>.
QString resource_path(const QString& relative);
// The icon "icons/<name>" beside the executable.
QIcon resource_icon(const QString& name);
// The folder of one kind of list page templates ("list_ring", "list_cavity").
QString template_path(const QString& kind);

// The installed HTML user guide (<bin>/../share/doc/vitrel/html/index.html);
// empty when it is not there, as in the build tree.
QString guide_path();

}  // namespace vitrel::gui
