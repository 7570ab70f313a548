// Frame times of the 3D view with 10^4, 10^5 and 10^6 atoms: supercells of the
// a-SiO2 sample opened in the real main window, a full turn of the camera as
// still frames and as the mouse drives it (the interactor's interactive frame
// rate), as the window draws them now (points while turning and bond lines
// above the layer limits) and before (every frame full spheres and sticks),
// side by side in one run; then each layer alone.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/view_bench [sizes]
// where sizes picks some of 1 (8 268 atoms), 2 (99 216) and 3 (1 033 500), e.g. "12"; default all.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"

using namespace vitrel::gui;
namespace fs = std::filesystem;

namespace {

struct Replica {
  int na, nb, nc;
};

// The sample repeated na x nb x nc times, written as xyz with an orthorhombic cell.
fs::path write_replica(const vitrel::bench::Xyz& unit, double edge, const Replica& r, const fs::path& dir) {
  const fs::path path = dir / fmt::format("a-SiO2_{}x{}x{}.xyz", r.na, r.nb, r.nc);
  std::ofstream out(path);
  out << unit.positions.size() * static_cast<std::size_t>(r.na * r.nb * r.nc) << '\n'
      << fmt::format("ORT {:.6f} {:.6f} {:.6f}\n", edge * r.na, edge * r.nb, edge * r.nc);
  for (int i = 0; i < r.na; ++i)
    for (int j = 0; j < r.nb; ++j)
      for (int k = 0; k < r.nc; ++k)
        for (std::size_t a = 0; a < unit.positions.size(); ++a) {
          const auto& p = unit.positions[a];
          out << fmt::format("{} {:.6f} {:.6f} {:.6f}\n", unit.elements[a], p.x() + edge * i, p.y() + edge * j,
                             p.z() + edge * k);
        }
  return path;
}

struct Stats {
  double median, p90, max;
};

Stats stats(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 9 / 10], times.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string sample = "data/structures/a-SiO2_8268_mbuild.xyz";
  const std::string sizes = argc > 1 ? argv[1] : "123";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto unit = vitrel::bench::read_xyz(sample);
  const double edge = 50.0;  // the sample's cubic cell
  const fs::path work = fs::temp_directory_path() / "vitrel_view_bench";
  fs::create_directories(work);
  const std::vector<Replica> replicas{{1, 1, 1}, {2, 2, 3}, {5, 5, 5}};

  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  Control control;
  MainWidget window(&control);
  window.resize(1200, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  vtkRenderWindow* render_window = window.vis->render->GetRenderWindow();
  vtkRenderWindowInteractor* interactor = render_window->GetInteractor();
  const double still_rate = interactor ? interactor->GetStillUpdateRate() : 0.0001;
  const double turning_rate = interactor ? interactor->GetDesiredUpdateRate() : 15.0;
  LayerLimits& limits = window.vis->layer_limits();
  const LayerLimits now = limits;
  const LayerLimits before{std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};

  std::printf("%-10s %-28s %10s %10s %10s\n", "atoms", "frames", "median ms", "p90 ms", "max ms");
  for (int r = 0; r < static_cast<int>(replicas.size()); ++r) {
    if (sizes.find(static_cast<char>('1' + r)) == std::string::npos) continue;
    const fs::path file = write_replica(unit, edge, replicas[static_cast<std::size_t>(r)], work);
    fs::remove(fs::path(file).replace_extension(".hdf5"));
    QElapsedTimer clock;
    clock.start();
    window.file_dock->file_tab->file_list->add_file(file.string());
    // Opening may run on a worker: wait for the scene.
    const int expected = static_cast<int>(unit.positions.size()) * replicas[static_cast<std::size_t>(r)].na *
                         replicas[static_cast<std::size_t>(r)].nb * replicas[static_cast<std::size_t>(r)].nc;
    while (!(window.vis->atoms && window.vis->atoms->number == expected && window.vis->atom_actor)) {
      if (clock.elapsed() > 600000) return 1;
      QTest::qWait(50);
    }
    const double opening = clock.elapsed() / 1000.0;
    window.vis->vtk_widget->render_now();
    const int atoms = window.vis->atoms->number;
    std::printf("%-10d opened in %.2f s (file, bonds, scene)\n", atoms, opening);

    auto turn = [&](const char* what, double rate) {
      render_window->SetDesiredUpdateRate(rate);
      vtkCamera* camera = window.vis->render->GetActiveCamera();
      std::vector<double> times;
      const int steps = atoms > 500000 ? 12 : 36;  // full-detail frames of 10^6 atoms take seconds
      for (int step = 0; step < steps; ++step) {
        camera->Azimuth(360.0 / steps);
        camera->Elevation(step % 2 ? 2 : -2);
        camera->OrthogonalizeViewUp();
        clock.restart();
        window.vis->vtk_widget->render_now();
        times.push_back(clock.nsecsElapsed() / 1e6);
      }
      const Stats s = stats(times);
      std::printf("%-10d %-28s %10.1f %10.1f %10.1f\n", atoms, what, s.median, s.p90, s.max);
    };
    // Pictures to look at: VITREL_VIEW_BENCH_SHOTS=<folder>.
    if (const char* shots = std::getenv("VITREL_VIEW_BENCH_SHOTS")) {
      render_window->SetDesiredUpdateRate(still_rate);
      window.vis->save_screenshot(fmt::format("{}/{}_still.png", shots, atoms));
      render_window->SetDesiredUpdateRate(turning_rate);
      window.vis->save_screenshot(fmt::format("{}/{}_turning.png", shots, atoms));
    }
    turn("still", still_rate);
    limits = before;
    turn("still, before", still_rate);
    turn("turning, before", turning_rate);
    limits = now;
    turn("turning", turning_rate);
    // The share of each layer, and what the frame costs without both (cell,
    // background, copy to the window).
    auto* view = window.view_dock->view_tab;
    view->bonds_check->setChecked(false);
    turn("still, atoms only", still_rate);
    turn("turning, atoms only", turning_rate);
    view->atom_check->setChecked(false);
    view->bonds_check->setChecked(true);
    turn("still, bonds only", still_rate);
    turn("turning, bonds only", turning_rate);
    view->bonds_check->setChecked(false);
    turn("still, atoms and bonds hidden", still_rate);
    view->atom_check->setChecked(true);
    view->bonds_check->setChecked(true);
  }
  std::printf("peak resident memory %ld MiB\n", vitrel::bench::peak_rss_mib());
  return 0;
}
