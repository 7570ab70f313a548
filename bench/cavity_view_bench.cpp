// Frame times of the 3D view turning the a-SiO2 sample's cavities: the real
// main window computes them at the given resolution (default 256), shows the
// surface-based cavities with and without atoms, and renders a full turn of
// the camera. Run under an X server (xvfb-run -a -s "-screen 0 1280x1024x24").
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"

using namespace vitrel::gui;

int main(int argc, char* argv[]) {
  const std::string sample = argc > 1 ? argv[1] : "data/structures/a-SiO2_8268_mbuild.xyz";
  const int resolution = argc > 2 ? std::atoi(argv[2]) : 256;
  const auto work = std::filesystem::temp_directory_path() / "vitrel_cavity_view_bench";
  std::filesystem::create_directories(work);
  const auto copy = work / std::filesystem::path(sample).filename();
  std::filesystem::copy_file(sample, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(std::filesystem::path(copy).replace_extension(".hdf5"));

  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  Control control;
  MainWidget window(&control);
  window.resize(1200, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.file_dock->file_tab->file_list->add_file(copy.string());
  auto* tab = window.cavity_dock->cavity_tab;
  QElapsedTimer clock;
  clock.start();
  if (!tab->run({resolution, 2.8, true})) return 1;
  std::printf("resolution %d: calculation, saving and scene %.2f s; %d domains\n", resolution,
              clock.elapsed() / 1000.0, window.settings_results->cavity.domains->number);

  // A turn as the mouse drives it (the interactor asks for its interactive
  // frame rate while a button is held) and as still frames.
  vtkRenderWindow* render_window = window.vis->render->GetRenderWindow();
  vtkRenderWindowInteractor* interactor = render_window->GetInteractor();
  auto turn = [&](const char* what, bool interactive) {
    render_window->SetDesiredUpdateRate(interactive && interactor ? interactor->GetDesiredUpdateRate()
                                                                  : (interactor ? interactor->GetStillUpdateRate() : 0.0001));
    vtkCamera* camera = window.vis->render->GetActiveCamera();
    std::vector<double> times;
    for (int step = 0; step < 72; ++step) {
      camera->Azimuth(5);
      clock.restart();
      window.vis->vtk_widget->render_now();
      times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s frame median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n", what, times[times.size() / 2],
                times[times.size() * 9 / 10], times.back());
  };
  turn("cavities with atoms, still frames:", false);
  turn("cavities with atoms, while turning:", true);
  window.view_dock->view_tab->atom_check->setChecked(false);
  window.view_dock->view_tab->bonds_check->setChecked(false);
  turn("cavities only, still frames:", false);
  turn("cavities only, while turning:", true);
  return 0;
}
