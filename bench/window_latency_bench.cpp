// How the main window answers while long steps run on a large model: an
// N x N x N supercell of the a-SiO2 sample (default 5: 1 033 500 atoms) is
// opened, and the PDF (full, cancelled after a while; and up to r max 10),
// coordination numbers and the polyhedra with their tetrahedral order are
// computed. For each step:
// its time, the time the worker ran, the longest stretch the event loop did not
// run while the worker ran (an upper bound for the delay of a click), and the
// delay of a real click on a dock tab made during the step.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" window_latency_bench [N [SAMPLE [LIMIT_S
// [cavities RESOLUTION]]]]; with "cavities" only the opening and two cavity runs (the second cancelled).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gui/app/central_widget.hpp"
#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/edit/polyhedron_widget.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/plots/pages/coord_num_widget.hpp"
#include "gui/view3d/vtk_view.hpp"

using namespace vitrel::gui;
namespace fs = std::filesystem;

namespace {

void write_supercell(const std::string& source, const std::string& target, int n) {
  std::ifstream in(source);
  std::string count, cell, kind;
  std::getline(in, count);
  std::getline(in, cell);
  std::istringstream words(cell);
  double edge = 0;
  words >> kind >> edge;
  struct Site {
    std::string element;
    double x, y, z;
  };
  std::vector<Site> sites;
  for (Site s; in >> s.element >> s.x >> s.y >> s.z;) sites.push_back(s);
  std::ofstream out(target);
  out << sites.size() * n * n * n << "\nCUB " << edge * n << "\n";
  char line[96];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const Site& s : sites) {
          std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", s.element.c_str(), s.x + i * edge, s.y + j * edge,
                        s.z + k * edge);
          out << line;
        }
}

// Watches one step: ticks every 10 ms; a worker runs while its progress
// window exists (the times are those of the workers of the step, e.g.
// computing and saving, from the first to the last tick that saw one). After `click_after_ms` of running it posts a click on a
// dock tab and times until the tab is current; after `cancel_after_ms` (if
// set) it presses Cancel and times until the worker ends.
struct StepWatch {
  StepWatch(MainWidget& window, QTabBar* tabs, int cancel_after_ms)
      : window(window), tabs(tabs), cancel_after_ms(cancel_after_ms) {}
  MainWidget& window;
  QTabBar* tabs;
  int cancel_after_ms = -1;
  int click_after_ms = 200;

  QTimer timer;
  QElapsedTimer running, last, click, cancel;
  bool was_running = false;
  qint64 worker_ms = 0, longest_gap_ms = 0, click_ms = -1, cancel_ms = -1;
  int target_tab = -1;

  void start() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    timer.start();
  }
  void tick() {
    const bool now = !window.findChildren<dialogs::ProgressDialog*>().isEmpty();
    if (now && !was_running) {
      running.start();
      last.start();
    }
    was_running = now;
    if (!now) return;
    // Up to the last tick that saw the worker (the step may end with drawing).
    worker_ms = running.elapsed();
    if (cancel.isValid()) cancel_ms = cancel.elapsed();
    longest_gap_ms = std::max(longest_gap_ms, last.restart());
    if (target_tab >= 0 && click_ms < 0 && tabs->currentIndex() == target_tab) click_ms = click.elapsed();
    if (target_tab < 0 && running.elapsed() >= click_after_ms) {
      target_tab = (tabs->currentIndex() + 1) % tabs->count();
      const QPoint at = tabs->tabRect(target_tab).center();
      click.start();
      // Posted like the window system's events, handled when the loop runs.
      QCoreApplication::postEvent(tabs, new QMouseEvent(QEvent::MouseButtonPress, at, tabs->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(tabs, new QMouseEvent(QEvent::MouseButtonRelease, at, tabs->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    if (cancel_after_ms >= 0 && !cancel.isValid() && running.elapsed() >= cancel_after_ms)
      for (auto* dialog : window.findChildren<dialogs::ProgressDialog*>())
        if (dialog->isVisible()) {
          cancel.start();
          QTest::mouseClick(dialog->cancel_button, Qt::LeftButton);
        }
  }
};

QTabBar* dock_tabs(QWidget& window) {
  for (auto* bar : window.findChildren<QTabBar*>())
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i) == "PDF") return bar;
  return nullptr;
}

void measure(MainWidget& window, const char* what, const std::function<void()>& step, int cancel_after_ms = -1) {
  StepWatch watch(window, dock_tabs(window), cancel_after_ms);
  watch.start();
  QElapsedTimer total;
  total.start();
  step();
  const qint64 total_ms = total.elapsed();
  watch.timer.stop();
  std::printf("%-34s step %7.2f s  worker %7.2f s  longest loop gap %5lld ms  tab click %5lld ms", what,
              total_ms / 1000.0, watch.worker_ms / 1000.0, static_cast<long long>(watch.longest_gap_ms),
              static_cast<long long>(watch.click_ms));
  if (cancel_after_ms >= 0) std::printf("  cancel took %lld ms", static_cast<long long>(watch.cancel_ms));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string sample = argc > 2 ? argv[2] : "data/structures/a-SiO2_8268_mbuild.xyz";
  const auto work = fs::temp_directory_path() / "vitrel_window_latency_bench";
  fs::create_directories(work);
  const auto model = work / ("a-SiO2_" + std::to_string(n) + "x" + std::to_string(n) + "x" + std::to_string(n) + ".xyz");
  write_supercell(sample, model.string(), n);
  fs::remove(fs::path(model).replace_extension(".hdf5"));

  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  Control control;
  MainWidget window(&control);
  window.resize(1200, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  measure(window, "open (read, bonds, results file)", [&] { window.file_dock->file_tab->file_list->add_file(model.string()); });
  std::printf("  %d atoms\n", window.settings_results->atoms->number);
  // "cavities R": cavities at resolution R, then again with Cancel after 3 s
  // while the first run's surfaces are drawn (the window must take the click).
  if (argc > 5 && std::string(argv[4]) == "cavities") {
    auto* cavities = window.cavity_dock->cavity_tab;
    const tabs::cavity::CavityRequest request{std::atoi(argv[5]), 2.8, false, vitrel::core::Spheres::exact};
    measure(window, "cavities", [&] { cavities->run(request); });
    measure(window, "cavities again, Cancel after 3 s", [&] { cavities->run(request); }, 3000);
    return 0;
  }
  auto* pdf = window.pdf_dock->pdf_tab;
  measure(window, "PDF all pairs, Cancel after 3 s", [&] { pdf->on_calculate(); }, 3000);
  pdf->rmax_field->setText("10");
  measure(window, "PDF up to r max 10", [&] { pdf->on_calculate(); });
  measure(window, "coordination numbers", [&] { window.center->gl_stack->coord_num_widget->on_calculate(); });
  auto& poly = *window.edit_dock->edit_tab->polyhedron_widget;
  poly.center_combo->setCurrentText("Si");
  poly.corner_combo->setCurrentText("O");
  poly.max_edit->setText("2.0");
  poly.add();
  // The polyhedra are built on a worker and drawn as one actor, then the
  // order is computed on a worker; a watchdog ends a run whose drawing blocks.
  const int limit_s = argc > 3 ? std::atoi(argv[3]) : 120;
  std::thread([limit_s] {
    std::this_thread::sleep_for(std::chrono::seconds(limit_s));
    std::printf("polyhedra: the scene was still drawing after %d s (GUI thread blocked); stopped\n", limit_s);
    std::fflush(stdout);
    _exit(2);
  }).detach();
  measure(window, "polyhedra (drawing and order)", [&] { poly.visualize(); });
  return 0;
}
