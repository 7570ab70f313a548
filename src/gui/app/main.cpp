// The desktop application: splash screen, controller, main window, event loop.
// "--no-splash" skips the four-second splash; --version and --help answer
// before any window system is touched (help2man runs them at build time).
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSplashScreen>
#include <QStringList>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/errors.hpp"
#include "core/thread_limit.hpp"
#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/app/splash.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "pipeline/results_file_check.hpp"
#include "util/version.hpp"

namespace {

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

constexpr const char* usage_text =
    "Usage: vitrel [--no-splash] [FILE ...]\n"
    "VITREL (Vitreous Network Explorer): the desktop application for amorphous and glassy structure models.\n"
    "\n"
    "Opens each FILE (xyz, extended xyz, RMC cfg, CIF, LAMMPS dump or data, rmc6f, POSCAR, XDATCAR, each also\n"
    "gzip-, bzip2- or xz-compressed, or a results file .hdf5); without one, the bundled a-SiO2 sample.\n"
    "\n"
    "Options:\n"
    "  --no-splash  start without the splash screen\n"
    "  --version    print the version and exit\n"
    "  --help       print this help and exit\n"
    "\n"
    "Environment: VITREL_NUM_THREADS bounds the threads of the computations; VITREL_DATA_DIR names the folder\n"
    "of the scattering tables.\n";

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vitrel (VITREL) %s\n", vitrel::version);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage_text, stdout);
      return 0;
    }
  }
  vitrel::gui::VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  apply_platform_look(app);
  // VITREL_NUM_THREADS bounds the computations as on the command line; a bad
  // value is reported and every core stays in use.
  try {
    if (const auto threads = vitrel::core::thread_limit_from_environment()) vitrel::core::set_thread_limit(*threads);
  } catch (const vitrel::core::ValueError& e) {
    std::fprintf(stderr, "WARNING: %s\n", e.what());
  }
  // Every HDF5 file the application did not write is read by vitrel-cli first.
  vitrel::pipeline::install_file_vetting(vitrel::pipeline::find_checker(
      {QDir(QCoreApplication::applicationDirPath()).filePath("vitrel-cli").toStdString()}));

  QStringList files;
  bool splash_wanted = true;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument == "--no-splash")
      splash_wanted = false;
    else
      files << argument;
  }

  auto splash = splash_wanted ? vitrel::gui::show_splash(app) : nullptr;
  vitrel::gui::Control control;
  vitrel::gui::MainWidget window(&control);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.shutdown_kernel(); });
  window.show();
  if (splash) splash->finish(&window);
  // Files named on the command line open as if chosen in the open dialog.
  if (!files.isEmpty()) window.file_dock->file_tab->open_files(files, true);
  return app.exec();
}
