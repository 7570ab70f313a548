#include "gui/app/recent_files.hpp"

#include <QFileInfo>

#include "config/configuration.hpp"

namespace vitrel::gui {

RecentFilesMenu::RecentFilesMenu(std::function<void(const QString&)> open, QWidget* parent)
    : QMenu("Open &Recent", parent), clear_action(new QAction("Clear Recent", this)), open_(std::move(open)) {
  setToolTipsVisible(true);
  connect(this, &QMenu::aboutToShow, this, &RecentFilesMenu::rebuild);
  // The action is the receiver: a menu drops its receiver connections of an action it removes.
  connect(clear_action, &QAction::triggered, clear_action, [this] {
    auto& cfg = config::config();
    cfg.recent_files = {""};  // the configuration's empty list
    cfg.save();
    rebuild();
  });
  rebuild();
}

void RecentFilesMenu::rebuild() {
  // Not clear(): it would delete the Clear Recent action too.
  for (QAction* action : actions()) {
    removeAction(action);
    if (action != clear_action) delete action;
  }
  int shown = 0;
  for (const std::string& entry : config::config().recent_files) {
    if (entry.empty()) continue;
    if (shown == max_shown) break;
    const QString path = QString::fromStdString(entry);
    const QFileInfo info(path);
    const bool present = info.isFile();
    // Ten entries get the keys 1 ... 9 and 0.
    QString text = QString("&%1 %2").arg((shown + 1) % 10).arg(info.fileName());
    text += "  \u2014  " + info.absolutePath();
    if (!present) text += " (not found)";
    auto* action = new QAction(text, this);
    action->setData(path);
    action->setToolTip(present ? path : path + " no longer exists");
    action->setEnabled(present);
    connect(action, &QAction::triggered, action, [this, path] { open_(path); });
    addAction(action);
    ++shown;
  }
  if (shown == 0) addAction("No recent files")->setEnabled(false);
  addSeparator();
  addAction(clear_action);
  clear_action->setEnabled(shown > 0);
}

QList<QAction*> RecentFilesMenu::file_actions() const {
  QList<QAction*> files;
  for (QAction* action : actions())
    if (action->data().isValid()) files << action;
  return files;
}

}  // namespace vitrel::gui
