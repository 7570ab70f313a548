/*
 * Lets the user choose a ring definition, enumerates the rings of the current structure on a
 * worker and shows them in a linked tree and page view. calculate turns the controls into a
 * RingRequest and run carries it out: enumerate, filter, measure, then store, display and save.
 * The new rings are built in a separate driver object and reach the structure only after success.
 * settings_results is the structure shared by these steps and is replaced through the dock's
 * subscription.
 */
#include "gui/tabs/ring_tab.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <vtkActor.h>

#include "computation/ring_storage.hpp"
#include "computation/ring_summary.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/central_page.hpp"
#include "gui/current_structure.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/tabs/list_ring/ring_browser.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::ring {

namespace msg = util::messages;

namespace {

// Each bond is listed at both of its atoms, so the list lengths add up to twice the bond count.
// Four atoms in a square have 4 lists of 2, which is 8 ends and 4 bonds. A structure without a
// bond table counts as 0.
long long bond_count(const core::Atoms& atoms) {
  const auto& bonds = atoms.bonds();
  if (!bonds) return 0;
  long long ends = 0;
  for (const auto& list : *bonds) ends += static_cast<long long>(list.size());
  return ends / 2;
}

}  // namespace

RingTab::RingTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), tree_list(new list_ring::TreeList(this, main_window)),
      html_view(new list_ring::HTMLWindow(this, main_window)), guttman_button(new QRadioButton("Guttman", this)),
      king_button(new QRadioButton("King", this)), primitive_button(new QRadioButton("Primitive", this)),
      cutoff_spin(new QSpinBox(this)), close_check(new QCheckBox("Enumerate only rings closed in real space.", this)),
      calculate_button(new QPushButton("Calculate", this)) {
  // The tree and the page view hold pointers to each other, set here before refresh first updates
  // them.
  tree_list->html_view = html_view;
  html_view->tree_list = tree_list;
  tree_list->setMaximumWidth(200);
  tree_list->setEnabled(false);
  html_view->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  auto* browser = new QHBoxLayout;
  browser->addWidget(tree_list, 2);
  browser->addWidget(html_view, 3);
  layout->addLayout(browser, 1);

  auto* types = new QHBoxLayout;
  types->addWidget(new QLabel("Ring type:", this));
  // The button group makes the three choices exclusive.
  auto* group = new QButtonGroup(this);
  for (QRadioButton* b : {guttman_button, king_button, primitive_button}) {
    group->addButton(b);
    types->addWidget(b);
  }
  types->addStretch();
  layout->addLayout(types);

  auto* cutoff_row = new QHBoxLayout;
  cutoff_row->addWidget(new QLabel("Largest ring size:", this));
  cutoff_spin->setRange(1, 1000);
  cutoff_spin->setValue(DEFAULT_CUTOFF_SIZE);
  cutoff_spin->setSuffix(" atoms");
  cutoff_spin->setToolTip("Primitive rings of up to this many atoms are enumerated.");
  cutoff_row->addWidget(cutoff_spin);
  cutoff_row->addStretch();
  layout->addLayout(cutoff_row);
  layout->addWidget(close_check);
  layout->addWidget(calculate_button);
  calculate_button->setAutoDefault(false);

  // A change of choice emits toggled twice, once for the button going off and once for the one
  // going on; only the second sets the type.
  connect(guttman_button, &QRadioButton::toggled, this, [this](bool on) { if (on) on_type(RingType::GUTTMAN); });
  connect(king_button, &QRadioButton::toggled, this, [this](bool on) { if (on) on_type(RingType::KING); });
  connect(primitive_button, &QRadioButton::toggled, this, [this](bool on) { if (on) on_type(RingType::PRIMITIVE); });
  connect(calculate_button, &QPushButton::clicked, this, [this] { calculate(); });
  // Comes after the connections and sets the starting state of the controls. It does not touch the
  // Calculate button, which is switched off separately until a structure arrives.
  refresh();
  calculate_button->setEnabled(false);
}

// The size limit can be edited for primitive rings only. Its value is kept while disabled and is
// still part of the request.
void RingTab::on_type(RingType type) {
  ring_type = type;
  cutoff_spin->setEnabled(type == RingType::PRIMITIVE);
}

RingRequest RingTab::request() const { return {ring_type, cutoff_spin->value(), close_check->isChecked()}; }

void RingTab::refresh() {
  if (main_window) settings_results = main_window->shown_structure();
  guttman_button->setChecked(true);
  // setChecked emits nothing when the button is already on, so the type and the state of the size
  // limit are set directly as well.
  on_type(RingType::GUTTMAN);
  cutoff_spin->setValue(DEFAULT_CUTOFF_SIZE);
  close_check->setChecked(true);
  // Null empties the browser only; rings stored in the structure stay there.
  tree_list->update_results(nullptr);
  html_view->update_results(nullptr);
  tree_list->setEnabled(false);
  html_view->setEnabled(false);
}

// A null argument keeps the structure already held, and the button state then follows that one.
// The radio button is set again from ring_type, so the two agree.
void RingTab::update_ring_buttons(const SettingsResultsPtr& sr) {
  if (sr) settings_results = sr;
  QRadioButton* chosen = ring_type == RingType::KING        ? king_button
                         : ring_type == RingType::PRIMITIVE ? primitive_button
                                                            : guttman_button;
  chosen->setChecked(true);
  calculate_button->setEnabled(settings_results && settings_results->atoms);
}

void RingTab::refresh_tree() { show_results(settings_results); }

// Both views get the same structure, and the browser is enabled only if that structure has rings
// of at least one kind.
void RingTab::show_results(const SettingsResultsPtr& sr) {
  tree_list->update_results(sr);
  html_view->update_results(sr);
  const bool any = sr && sr->ring.any();
  tree_list->setEnabled(any);
  html_view->setEnabled(any);
}

bool RingTab::calculate() { return run(request()); }

bool RingTab::run(const RingRequest& request) {
  // The local copy fixes which structure receives the rings, even if settings_results is changed
  // while the task runs.
  const SettingsResultsPtr sr = settings_results;
  if (!sr || !sr->atoms) return false;
  const core::Atoms& atoms = *sr->atoms;
  const std::string name = computation::ring_type_name(request.type);

  const long long bonds = bond_count(atoms);
  // A closed ring has as many bonds as atoms, so fewer bonds than atoms hints at missing ones. 80
  // bonds for 100 atoms give the warning, 100 do not. The calculation goes on either way.
  if (bonds < atoms.number)
    msg::log(fmt::format("Check the setting of chemical bonds because the structure has only {:d} bonds.", bonds),
             msg::LEVEL_WARNING);

  // A fresh driver leaves the stored one untouched, so Cancel or an error only discards this
  // object. It is shared because the structure keeps it after this function ends.
  auto driver = std::make_shared<computation::RINGs>(atoms);
  msg::log(fmt::format("{:} ring calculation has been started!<br>", name), msg::LEVEL_INFO);
  bool done = false;
  try {
    done = run_in_background(this, "Ring calculation", [&](util::Progress& progress) {
      computation::RingOptions options;
      options.num_parallel = 0;
      options.cutoff_size = request.cutoff_size;
      options.messenger = [](const std::string& text, int level) { msg::log(text, level); };
      options.progress = &progress;
      progress.step(fmt::format("Enumerating {} rings", name));
      driver->calculate(request.type, options);
      // A reference, so the filter below shortens the driver's own list, the one that is stored
      // and counted later.
      auto& rings = driver->rings;
      if (request.closed_only) {
        progress.step("Keeping the rings closed in real space");
        std::size_t k = 0;
        std::erase_if(rings, [&](const computation::Ring& ring) {
          // Looks for Cancel at every 1024th ring, which keeps long lists interruptible without a
          // check per ring.
          if (++k % 1024 == 0) progress.check_stop();
          return !ring.close();
        });
      }
      // Shapes now, so that the browser and the histogram need not measure
      // 10^5 rings on the GUI thread.
      progress.step("Measuring ring shapes");
      for (std::size_t k = 0; k < rings.size(); ++k) {
        if (k % 1024 == 0) progress.check_stop();
        if (!computation::ring_shape(rings[k])) break;  // no lattice vectors: no shapes at all
      }
    }, 0);  // shown at once: the user sees that the calculation runs, also a short one
  } catch (const std::exception& e) {
    msg::error(e.what());
    return false;
  }
  // Reached with false only when the task was cancelled; errors have already returned through the
  // catch above.
  if (!done) {
    msg::log(fmt::format("{:} ring calculation has been cancelled.", name), msg::LEVEL_INFO);
    return false;
  }
  if (!driver->ring_type) return false;  // refused (told on the console)
  msg::log(fmt::format("Ring calculation has completed!<br>The number of {:} rings: {:d}", name,
                       driver->rings.size()),
           msg::LEVEL_INFO);

  // Replaces the rings of this kind only, those of the other kinds stay. From here on the result
  // counts as accepted.
  sr->ring.of(request.type) = driver;
  // The tree has to hold the new rings before the entry of this kind can be selected in it.
  show_results(sr);
  tree_list->select_type(static_cast<int>(request.type));
  if (main_window) {
    main_window->scene()->remove_ring();  // it showed a ring of the replaced list
    main_window->render_view();
    main_window->update_page(PAGE_RING_HISTOGRAM, *sr);
  }
  // Saving comes last and handles its own exceptions, so a failure there leaves the rings on
  // display and run still returns true.
  write_results();
  return true;
}

void RingTab::write_results() {
  const SettingsResultsPtr sr = settings_results;
  // Without a file path there is no results file to write, and without rings nothing to put in it;
  // both cases return silently.
  if (!sr || !sr->filepath || !sr->atoms || !sr->ring.any()) return;
  try {
    const auto outcome = sr->save_ring_results();
    const auto path = *sr->results_path();
    // A save can succeed and still have something to tell, which is logged as a warning ahead of
    // the success line.
    if (const auto text = outcome.message(path); !text.empty()) msg::log(text, msg::LEVEL_WARNING);
    std::fputs(fmt::format("Saved rings in {}\n", path.string()).c_str(), stdout);
    msg::log(fmt::format("The enumerated rings have been saved in {:}.<br>", path.string()), msg::LEVEL_INFO);
    // Adds a result file tab for each kind that has rings in the structure, not only for the one
    // just calculated.
    if (main_window)
      for (const RingType t : computation::ring_types)
        if (sr->ring.of(t)) main_window->append_result_file_tab(computation::ring_group_name(t));
  } catch (const std::exception& e) {
    msg::log(fmt::format("The rings could not be saved: {}", e.what()), msg::LEVEL_ERROR);
  }
}

RingTabDock::RingTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("Ring", parent, main_window), ring_tab(new RingTab(this, main_window)) {
  setWidget(ring_tab);
  if (main_window)
    subscribe(main_window->current(), this,
              {[this](const SettingsResultsPtr& sr) {
                 // Stored first, because refresh_tree takes the structure from this member.
                 ring_tab->settings_results = sr;
                 ring_tab->refresh_tree();
               },
               [this](const SettingsResultsPtr& sr) { ring_tab->update_ring_buttons(sr); }, [this] { refresh(); }});
  // The highlight belongs to the scene: hiding this dock (to use the View tab)
  // keeps it; choosing another ring, new rings or "Default" remove it.
}

}  // namespace vitrel::gui::tabs::ring
