#pragma once
// Dialog titles in full: a window manager elides a title wider than its
// window, and Qt sizes dialogs by their contents (message boxes allow only a
// small margin for the title bar's icon and buttons). Installed on the
// application, this widens each dialog, as it is shown, to its title.
#include <QObject>

class QWidget;

namespace vitrel::gui {

class TitleFit : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The width a window needs for its title: the title in the title bar's
  // (bold) font plus room for the icon and three buttons, within the screen.
  static int title_width(const QWidget& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vitrel::gui
