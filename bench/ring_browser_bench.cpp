// Times of the ring list browser and the ring histogram page with 10^5 rings:
// King rings of the a-SiO2 sample repeated 3 x 3 x 2 (148 824 atoms) are put
// into a structure record, then the browser fills its tree, opens the kind's
// branch, shows the last ring and the kind's summary, and the histogram page
// draws sizes and roundness. Run with a display or QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "computation/ring_summary.hpp"
#include "computation/rings.hpp"
#include "core/atoms.hpp"
#include "core/cell.hpp"
#include "core/file.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/plots/pages/ring_histogram_widget.hpp"
#include "gui/tabs/list_ring/ring_browser.hpp"

using namespace vitrel;
using bench::supercell;

namespace {

void report(const char* what, QElapsedTimer& clock) {
  std::printf("%-46s %8.1f ms\n", what, static_cast<double>(clock.nsecsElapsed()) / 1e6);
  std::fflush(stdout);
  clock.restart();
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string sample = argc > 1 ? argv[1] : "data/structures/a-SiO2_8268_mbuild.xyz";
  QApplication app(argc, argv);
  auto sr = std::make_shared<gui::CompSettingResult>();
  sr->atoms = std::make_shared<core::Atoms>(supercell(core::File::open(sample)->getatoms(), 3, 3, 2));
  sr->atoms->bonds();
  auto driver = std::make_shared<computation::RINGs>(*sr->atoms);
  QElapsedTimer clock;
  clock.start();
  driver->calculate(computation::RingType::KING, {.num_parallel = -1});
  std::printf("%d atoms, %zu King rings\n", sr->atoms->number, driver->rings.size());
  report("enumeration (all cores)", clock);
  for (auto& ring : driver->rings) computation::ring_shape(ring);
  report("shapes of every ring (the worker's last step)", clock);
  sr->ring.king_ring = driver;

  namespace lr = gui::tabs::list_ring;
  lr::TreeList tree(nullptr, nullptr);
  lr::HTMLWindow view(nullptr, nullptr);
  tree.html_view = &view;
  view.tree_list = &tree;
  tree.resize(200, 600);
  tree.show();
  view.show();
  app.processEvents();
  clock.restart();
  tree.update_results(sr);
  view.update_results(sr);
  app.processEvents();
  report("tree filled", clock);
  tree.expand(tree.model->type_index(1));
  app.processEvents();
  report("branch opened", clock);
  tree.select_ring(1, static_cast<int>(driver->rings.size()) - 1);
  app.processEvents();
  report("last ring chosen (page shown, scrolled to it)", clock);
  tree.select_type(1);
  app.processEvents();
  report("summary of the kind", clock);

  gui::RingHistogramWidget page(nullptr, nullptr);
  page.settings_results = sr;
  page.resize(900, 600);
  page.show();
  app.processEvents();
  clock.restart();
  page.update_status(*sr);
  app.processEvents();
  report("histogram of sizes", clock);
  page.property_combo->setCurrentText("Roundness");
  app.processEvents();
  report("histogram of roundness (50 bins)", clock);
  return 0;
}
