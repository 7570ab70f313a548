/*
 * Builds the start-up splash and runs its bar to the end before handing the splash to the caller,
 * who then owns it. The call blocks meanwhile, but keeps processing events so that the splash is
 * painted.
 */
#include "gui/app/splash.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProgressBar>
#include <QSplashScreen>

#include "gui/app/main_widget.hpp"
#include "gui/resources.hpp"

namespace vitrel::gui {

QString splash_message() {
  return QString("<h4><font color='%1'>version %2</font></h4>")
      .arg(splash_text_color.name(), QString::fromStdString(version_text()));
}

std::unique_ptr<QSplashScreen> show_splash(QApplication& app) {
  QPixmap image(resource_path("SiO2_sprash.png"));
  if (image.isNull()) return nullptr;
  image = image.scaled(image.width() / 2, image.height() / 2, Qt::KeepAspectRatio, Qt::FastTransformation);
  auto splash = std::make_unique<QSplashScreen>(image, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  // A splash screen hides itself when clicked; a disabled one gets no mouse events and stays up.
  splash->setEnabled(false);
  splash->setMask(image.mask());
  auto* bar = new QProgressBar(splash.get());
  bar->setMaximum(40);
  bar->setAlignment(Qt::AlignCenter);
  // For a scaled image 400 pixels wide the bar is 380 wide, with 10 free on either side.
  bar->setGeometry(10, image.height() - 100, image.width() - 20, 20);
  bar->setStyleSheet(
      "QProgressBar {border-radius: 5px; background-color: #74c8ff; color: black; font-weight: bold; "
      "font-size: 14px;} QProgressBar::chunk {background-color: #ce5698; border-radius: 5px;}");
  splash->show();
  const QString message = splash_message();
  for (int i = 1; i <= 40; ++i) {
    splash->showMessage(message, Qt::AlignBottom | Qt::AlignRight);
    bar->setValue(i);
    // The clock starts anew for each step, which therefore lasts at least 100 ms.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) app.processEvents();
  }
  return splash;
}

}  // namespace vitrel::gui
