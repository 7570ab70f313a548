#pragma once
// File > Open Recent: the structure files of the configuration's
// `recent_files`, newest first, at most ten; a file that is gone stays listed
// but disabled; "Clear Recent" empties the list. Rebuilt each time it opens.
#include <QMenu>

#include <functional>

namespace vitrel::gui {

class RecentFilesMenu : public QMenu {
 public:
  static constexpr int max_shown = 10;

  RecentFilesMenu(std::function<void(const QString&)> open, QWidget* parent = nullptr);

  QAction* clear_action;

  // The entries from the configuration as it is now.
  void rebuild();
  // The file entries, in menu order.
  QList<QAction*> file_actions() const;

 private:
  std::function<void(const QString&)> open_;
};

}  // namespace vitrel::gui
