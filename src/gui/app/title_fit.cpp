#include "gui/app/title_fit.hpp"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace vitrel::gui {

namespace {

// Icon, minimise, maximise and close buttons, and the frame's padding, of
// common window managers' title bars.
constexpr int title_bar_allowance = 140;

}  // namespace

int TitleFit::title_width(const QWidget& window) {
  QFont font = window.font();
  font.setBold(true);
  int width = QFontMetrics(font).horizontalAdvance(window.windowTitle()) + title_bar_allowance;
  if (const QScreen* screen = window.screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
  return width;
}

bool TitleFit::eventFilter(QObject* watched, QEvent* event) {
  // A message box fixes its own size again whenever its layout changes, also
  // after it is shown: each of its resizes is checked, not only the first show.
  auto* box = qobject_cast<QMessageBox*>(watched);
  if (event->type() != QEvent::Show && !(box && event->type() == QEvent::Resize)) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow() || dialog->windowTitle().isEmpty()) return false;
  const int width = title_width(*dialog);
  if (box) {
    if (box->width() >= width) return false;
    QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box), width] {
      if (box && box->width() < width) box->setFixedWidth(width);
    });
  } else if (dialog->minimumWidth() < width && dialog->maximumWidth() >= width) {
    dialog->setMinimumWidth(width);
    if (dialog->width() < width) dialog->resize(width, dialog->height());
  }
  return false;
}

}  // namespace vitrel::gui
