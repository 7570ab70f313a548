// The desktop application: splash screen, controller, main window, event loop.
// "--no-splash" skips the four-second splash.
#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QSplashScreen>
#include <QStringList>
#include <QStyleFactory>

#include <memory>

#include "gui/control.hpp"
#include "gui/main_widget.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/vtk_view.hpp"

namespace {

// Fusion draws its controls from the palette, which native Windows styles may partly ignore, so
// the dark colours come together with that style.
void apply_platform_look(QApplication& app) {
#if defined(Q_OS_WIN)
  app.setWindowIcon(vitrel::gui::resource_icon("vitrel.svg"));
  QPalette palette;
  const QColor dark(53, 53, 53);
  palette.setColor(QPalette::Window, dark);
  palette.setColor(QPalette::AlternateBase, dark);
  palette.setColor(QPalette::Button, dark);
  palette.setColor(QPalette::Base, QColor(25, 25, 25));
  for (auto role : {QPalette::WindowText, QPalette::ToolTipBase, QPalette::ToolTipText, QPalette::Text,
                    QPalette::ButtonText})
    palette.setColor(role, Qt::white);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Link, QColor(42, 130, 218));
  palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
  palette.setColor(QPalette::HighlightedText, Qt::black);
  app.setPalette(palette);
  app.setStyle(QStyleFactory::create("Fusion"));
#elif defined(Q_OS_MACOS)
  app.setWindowIcon(vitrel::gui::resource_icon("vitrel.svg"));
  app.setStyle(QStyleFactory::create("macOS"));
#else
  app.setWindowIcon(vitrel::gui::resource_icon("vitrel.svg"));
#endif
}

// The timed splash: 40 steps of 0.1 s; it reflects no loading work.
std::unique_ptr<QSplashScreen> show_splash(QApplication& app) {
  QPixmap image(vitrel::gui::resource_path("SiO2_sprash.png"));
  // A missing or unreadable image means no splash; main tests the pointer before using it.
  if (image.isNull()) return nullptr;
  image = image.scaled(image.width() / 2, image.height() / 2, Qt::KeepAspectRatio, Qt::FastTransformation);
  auto splash = std::make_unique<QSplashScreen>(image, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  splash->setEnabled(false);
  // The mask gives the window the outline of the image. It is taken after scaling so that both
  // have the same size.
  splash->setMask(image.mask());
  auto* bar = new QProgressBar(splash.get());
  bar->setMaximum(40);
  bar->setAlignment(Qt::AlignCenter);
  // Measured in the halved image: at 600 x 400 the bar is 580 wide and starts at y = 300.
  bar->setGeometry(10, image.height() - 100, image.width() - 20, 20);
  bar->setStyleSheet(
      "QProgressBar {border-radius: 5px; background-color: #74c8ff; color: black; font-weight: bold; "
      "font-size: 14px;} QProgressBar::chunk {background-color: #ce5698; border-radius: 5px;}");
  splash->show();
  const QString message =
      QString("<h4><font color='blue'>version %1</font></h4>").arg(QString::fromStdString(vitrel::gui::version_text()));
  // The event loop of main is not running yet, so each wait processes events itself to let the
  // splash repaint. Startup stands still until the loop ends.
  for (int i = 1; i <= 40; ++i) {
    splash->showMessage(message, Qt::AlignBottom | Qt::AlignRight);
    bar->setValue(i);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) app.processEvents();
  }
  return splash;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Qt wants the default surface format set before the application object exists.
  vitrel::gui::VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  apply_platform_look(app);

  QStringList files;
  bool splash_wanted = true;
  // The program name is dropped; every argument other than the one switch, even a mistyped option,
  // counts as a file name.
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument == "--no-splash")
      splash_wanted = false;
    else
      files << argument;
  }

  auto splash = splash_wanted ? show_splash(app) : nullptr;
  // Declared before the window, which holds a pointer to it, and therefore destroyed after it.
  vitrel::gui::Control control;
  vitrel::gui::MainWidget window(&control);
  // aboutToQuit comes while exec() is still ending, so the window is alive for this call.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.shutdown_kernel(); });
  window.show();
  // finish() waits for the window to appear before it closes the splash, so show() has to come
  // first.
  if (splash) splash->finish(&window);
  // Files named on the command line open as if chosen in the open dialog.
  if (!files.isEmpty()) window.file_dock->file_tab->open_files(files, true);
  return app.exec();
}
