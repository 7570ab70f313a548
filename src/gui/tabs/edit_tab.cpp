/*
 * Hosts the six pages that change how the current structure is drawn, and passes a newly attached
 * structure on to them. Style changes become undo steps by comparison: the style last recorded is
 * held against the style now, and a difference goes to the window as one edit. The recorded style
 * therefore has to be taken anew when the structure changes. The dock around the tab follows the
 * window's current structure and attaches its parameter record before the full page update.
 */
#include "gui/tabs/edit_tab.hpp"

#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/current_structure.hpp"
#include "gui/edit_history.hpp"
#include "gui/tabs/edit/atoms_widget.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "gui/tabs/edit/cavity_widget.hpp"
#include "gui/tabs/edit/cell_widget.hpp"
#include "gui/tabs/edit/polyhedron_widget.hpp"
#include "gui/tabs/edit/rings_widget.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"
#include "pipeline/results_location.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::edit {

// Members are initialised in the order the class declares them: the polyhedron page takes the bond
// page as an argument and max_distance_edit is read from it, so bonds_widget has to stay declared
// before both.
EditTab::EditTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), tabs(new QTabWidget(this)),
      atoms_widget(new AtomsWidget(tabs, main_window)), bonds_widget(new BondsWidget(tabs, main_window)),
      polyhedron_widget(new PolyhedronWidget(tabs, main_window, bonds_widget)),
      cell_widget(new CellWidget(tabs, main_window)), rings_widget(new RingsWidget(tabs, main_window)),
      cavity_widget(new CavityWidget(tabs, main_window)), max_distance_edit(bonds_widget->max_edit) {
  // The tabs are added in the order of EditType, since on_raise uses its argument directly as the
  // tab index; RING = 4 is the fifth tab.
  tabs->addTab(atoms_widget, "Atom");
  tabs->addTab(bonds_widget, "Bond");
  tabs->addTab(polyhedron_widget, "Tetrahedron");
  tabs->addTab(cell_widget, "Cell");
  tabs->addTab(rings_widget, "Ring");
  tabs->addTab(cavity_widget, "Cavity");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs);
  atoms_widget->style_edited = [this](const QString& text, int key) { style_edited(text, key); };
  bonds_widget->style_edited = [this](const QString& text, int key) { style_edited(text, key); };
}

void EditTab::style_edited(const QString& text, int merge_key) {
  if (style_pause_ > 0 || !main_window || !settings_results || !settings_results->atoms) return;
  const DrawingStyle now = drawing_style_of(*this);
  // The baseline moves on even if no edit is recorded, so a change made while an edit is replayed
  // does not show up in the user's next edit.
  const DrawingStyle before = std::exchange(recorded_style, now);
  if (now == before || replaying_edit()) return;
  // The edit holds the structure weakly and so does not keep it in memory; put does nothing once
  // the structure is gone or another one is current.
  std::weak_ptr<CompSettingResult> structure = settings_results;
  auto put = [this, structure](const DrawingStyle& style) {
    if (auto sr = structure.lock(); !sr || sr != settings_results) return;
    apply_drawing_style(*this, style);
    recorded_style = style;
  };
  main_window->record_edit(state_edit(text, before, now, put, merge_key).release());
}

void EditTab::remember_style() {
  recorded_style = drawing_style_of(*this);
  // The 3D page hears of a structure after the tabs and draws it with the
  // structure's record: the style is taken again once it has.
  QTimer::singleShot(0, this, [this] { recorded_style = drawing_style_of(*this); });
}

void EditTab::set_display_style(int view_type) {
  if (!main_window || !settings_results || !settings_results->atoms) return;
  // While the counter is above zero style_edited returns at once, so style reports made during
  // update_style add no edits; the whole switch is recorded by the one call at the end.
  ++style_pause_;
  main_window->scene()->set_viewstyle(view_type);
  main_window->render_view();
  update_style();
  --style_pause_;
  style_edited("Display style");
}

void EditTab::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  atoms_widget->update_results(sr);
  bonds_widget->update_results(sr);
  polyhedron_widget->update_results(sr);
  cell_widget->update_results(sr);
  rings_widget->update_results(sr);
  cavity_widget->update_results(sr);
  remember_style();
}

void EditTab::refresh() {
  if (main_window) settings_results = main_window->shown_structure();
  atoms_widget->refresh();
  bonds_widget->refresh();
  polyhedron_widget->refresh();
  cell_widget->refresh();
}

void EditTab::on_raise(int edit_type) {
  if (edit_type >= 0 && edit_type < tabs->count()) tabs->setCurrentIndex(edit_type);
}

void EditTab::update_style() {
  atoms_widget->update_style();
  bonds_widget->update_style();
}

// The pages save first, so that the file written below includes their settings. Without a record
// the method ends after that; a failed write is logged and not passed on to the caller.
void EditTab::save() {
  atoms_widget->save();
  bonds_widget->save();
  polyhedron_widget->save();
  if (!settings_results || !settings_results->config_vis) return;
  auto& config = *settings_results->config_vis;
  if (!config.atoms) config.init_atoms();
  if (!config.bonds) config.init_bonds();
  if (!config.polyhedron) config.init_polyhedron();
  try {
    config.write();
    util::messages::log(fmt::format("Drawing settings have been saved in {}.", config.path.string()),
                        util::messages::LEVEL_INFO);
  } catch (const std::exception& e) {
    util::messages::log(fmt::format("Cannot save the drawing settings in {}: {}", config.path.string(), e.what()),
                        util::messages::LEVEL_ERROR);
  }
}

void EditTab::set_table_from_atoms() {
  if (!settings_results || !settings_results->atoms || !settings_results->atoms->bond_lengths) return;
  bonds_widget->set_table_from_atoms(*settings_results->atoms->bond_lengths);
  // The record follows, so that the next rebuild of the table keeps these lengths.
  bonds_widget->save();
}

QString EditTab::first_row_max_distance() const {
  if (bonds_widget->table->rowCount() == 0) return {};
  return bonds_widget->max_text(0);
}

// The bond table has to be filled before its first row is read for the maximum distance. An empty
// table or a text that is no number leaves the field as it was; otherwise 2.5 becomes "2.500".
void EditTab::structure_opened(const SettingsResultsPtr& sr) {
  settings_results = sr;
  set_table_from_atoms();
  if (sr && sr->tetrahedra) polyhedron_widget->update_results(sr);
  bool ok = false;
  const double value = first_row_max_distance().toDouble(&ok);
  if (ok) max_distance_edit->setText(QString::fromStdString(fmt::format("{:>5.3f}", value)));
  polyhedron_widget->elem_changed();
  remember_style();
}

EditTabDock::EditTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("Edit", parent, main_window), edit_tab(new EditTab(this, main_window)) {
  setWidget(edit_tab);
  if (!main_window) return;
  subscribe(main_window->current(), this,
            {[this](const SettingsResultsPtr& sr) {
               settings_results = sr;
               edit_tab->settings_results = sr;
               edit_tab->polyhedron_widget->update_results(sr);
               edit_tab->remember_style();
             },
             [this](const SettingsResultsPtr& sr) { update_results(sr); }, [this] { refresh(); }});
}

void EditTabDock::refresh() { edit_tab->refresh(); }

// A null structure clears this dock's pointer and leaves the pages untouched. A record already
// attached is kept and not read from the file again.
void EditTabDock::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  if (!sr) return;
  if (!sr->config_vis) {
    namespace fs = std::filesystem;
    // For data/glass.xyz this is data/glass.ini.
    const fs::path beside = sr->filepath ? fs::path(*sr->filepath).replace_extension(".ini") : fs::path("None.ini");
    // Saved where the results file goes (a read-only share keeps its own .ini
    // readable, and a saved copy in the results directory wins over it).
    const fs::path target = sr->filepath ? pipeline::drawing_parameters_location(*sr->filepath, sr->results_dir) : beside;
    sr->config_vis = std::make_shared<config::ParameterConfiguration>(target);
    const fs::path source = fs::exists(target) ? target : beside;
    if (fs::exists(source)) {
      // The record reads from whichever file exists and is then pointed back at the target, so a
      // later save goes there even if the settings came from beside the structure file.
      sr->config_vis->path = source;
      sr->config_vis->read();
      sr->config_vis->path = target;
    }
  }
  edit_tab->update_results(sr);
}

}  // namespace vitrel::gui::tabs::edit
