/*
 * Records changes made in the View tab as undoable edits by comparing two snapshots of its
 * visibility. visibility_of takes a snapshot, apply_visibility puts one back, and record_between
 * turns a differing pair into an edit for the window. User input is framed by signals: a press or
 * the first keystroke stores the old state, and the click or the applied list ends the edit. The
 * controls share that one stored state.
 */
#include "gui/tabs/view_visibility_edits.hpp"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalBlocker>

#include <functional>
#include <memory>

#include "gui/edit_history.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::view {

namespace {

std::array<ObjectSelectWidget*, 7> boxes_of(const ViewTab& tab) {
  return {tab.bounding_box_check,  tab.atom_check,           tab.bonds_check,         tab.tetrahedra_check,
          tab.cavity_domain_check, tab.surface_cavity_check, tab.center_cavity_check};
}

// The boxes with an index field, in the order of Visibility::indices.
std::array<ObjectSelectWidget*, 5> filtered_of(const ViewTab& tab) {
  return {tab.atom_check, tab.tetrahedra_check, tab.cavity_domain_check, tab.surface_cavity_check,
          tab.center_cavity_check};
}

// Position i must be the filter of the box at position i in filtered_of, because the two arrays
// are paired by index alone.
std::array<std::optional<IndexList>*, 5> index_slots(VisualizationSettings& vs) {
  return {&vs.vis_atom_idx, &vs.vis_tetrahedra_idx, &vs.vis_cavity_domain_idx, &vs.vis_surface_cavity_idx,
          &vs.vis_center_cavity_idx};
}

// Same order as Visibility::shown. The pointers lead into vs and are valid only while it lives.
std::array<bool*, 7> flag_slots(VisualizationSettings& vs) {
  return {&vs.show_bounding_box, &vs.show_atoms,         &vs.show_bonds,          &vs.show_tetrahedra,
          &vs.show_cavity_domains, &vs.show_surface_cavities, &vs.show_center_cavities};
}

}  // namespace

Visibility visibility_of(const ViewTab& tab) {
  Visibility visibility;
  if (!tab.settings_results) return visibility;
  auto& vs = tab.settings_results->vis_settings;
  const auto flags = flag_slots(vs);
  for (std::size_t i = 0; i < flags.size(); ++i) visibility.shown[i] = *flags[i];
  const auto filters = index_slots(vs);
  const auto filtered = filtered_of(tab);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    visibility.indices[i] = *filters[i];
    visibility.filter_ticked[i] = filtered[i]->selection_checkbox_is_checked();
    // This differs from the filter when the selection box is unticked: with 1-3 in the field and
    // no tick, indices is absent while typed holds 1, 2 and 3.
    if (filtered[i]->line_edit) visibility.typed[i] = filtered[i]->line_edit->indices();
  }
  return visibility;
}

void apply_visibility(ViewTab& tab, const Visibility& visibility) {
  if (!tab.settings_results) return;
  auto& vs = tab.settings_results->vis_settings;
  // Compared before anything is written, since the writes below would hide the difference.
  const bool filters_changed = visibility_of(tab).indices != visibility.indices;
  const auto flags = flag_slots(vs);
  for (std::size_t i = 0; i < flags.size(); ++i) *flags[i] = visibility.shown[i];
  // Each tick below writes back through the tab's own handlers: the same values.
  tab.update_check_boxes();
  const auto filtered = filtered_of(tab);
  const auto filters = index_slots(vs);
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    ObjectSelectWidget* box = filtered[i];
    if (!box->selection_checkbox) continue;
    // Without the blockers, the restored tick and list could run the tab's filter handlers and
    // rebuild the scene for each box.
    const QSignalBlocker quiet_box(box->selection_checkbox), quiet_field(box->line_edit);
    box->selection_checkbox_set_checked(visibility.filter_ticked[i]);
    box->set_indices(visibility.typed[i]);
  }
  // Filters and flags are written once more at the end, because ticking a cavity box in
  // update_check_boxes stores the indices its field gave at that moment and can trigger the
  // exclusion rule.
  for (std::size_t i = 0; i < filters.size(); ++i) *filters[i] = visibility.indices[i];
  for (std::size_t i = 0; i < flags.size(); ++i) *flags[i] = visibility.shown[i];
  if (VTKWidget* view = tab.main_window ? tab.main_window->view_page() : tab.vtk_widget) {
    if (filters_changed)
      view->create_scene();
    else
      view->update_scene();
  }
}

namespace {

void record_between(ViewTab& tab, WindowServices& window, const QString& text, const Visibility& old) {
  const Visibility now = visibility_of(tab);
  if (now == old || !tab.settings_results) return;
  // The weak pointer keeps the edit from holding the structure in memory. Undo and redo act only
  // while that same structure is shown. The tab is captured by reference, so it must outlive the
  // edit.
  std::weak_ptr<CompSettingResult> structure = tab.settings_results;
  auto apply = [&tab, structure](const Visibility& v) {
    if (auto sr = structure.lock(); sr && sr == tab.settings_results) apply_visibility(tab, v);
  };
  window.record_edit(state_edit(text, old, now, apply).release());
}

}  // namespace

void record_visibility_change(ViewTab& tab, WindowServices& window, const QString& text,
                              const std::function<void()>& change) {
  // The change itself runs in any case. Recording is skipped during a replay, as undoing would
  // otherwise add new edits.
  if (!tab.settings_results || !tab.settings_results->atoms || replaying_edit()) {
    change();
    return;
  }
  const Visibility old = visibility_of(tab);
  change();
  record_between(tab, window, text, old);
}

void record_visibility_edits(ViewTab& tab, WindowServices& window) {
  // The state when the press began; the click that follows finishes the edit.
  auto before = std::make_shared<std::optional<Visibility>>();
  auto begin = [&tab, before] {
    if (tab.settings_results && tab.settings_results->atoms) *before = visibility_of(tab);
  };
  auto finish = [&tab, &window, before](const QString& text) {
    // Lists set by code also emit indices_changed; with no stored state they end here unrecorded.
    if (!*before) return;
    const Visibility old = **before;
    before->reset();
    record_between(tab, window, text, old);
  };
  auto watch = [&tab, begin, finish](QAbstractButton* button, std::function<QString()> text_of) {
    // Qt emits clicked after toggled, so the tab has already handled the tick. setChecked emits
    // neither pressed nor clicked, so ticks made by code start no edit.
    QObject::connect(button, &QAbstractButton::pressed, &tab, begin);
    QObject::connect(button, &QAbstractButton::clicked, &tab, [finish, text_of] { finish(text_of()); });
  };
  for (ObjectSelectWidget* box : boxes_of(tab)) {
    QCheckBox* check = box->checkbox;
    // The name is built after the toggle: clicking a ticked Bonds box leaves it unticked and gives
    // "Hide Bonds".
    watch(check, [check] { return (check->isChecked() ? "Show " : "Hide ") + check->text().trimmed(); });
    if (!box->selection_checkbox) continue;
    watch(box->selection_checkbox, [check] { return "Index filter of " + check->text().trimmed(); });
    // Typing starts the edit (the field applies the list a moment later);
    // the field taking the list ends it, after the tab has used it.
    QObject::connect(box->line_edit, &QLineEdit::textEdited, &tab, [before, begin] {
      // Later keystrokes keep the first state, so a list typed in several steps becomes one edit.
      if (!*before) begin();
    });
    QObject::connect(box->line_edit, &IndexSelectLineEdit::indices_changed, &tab,
                     [finish, check] { finish("Index filter of " + check->text().trimmed()); });
  }
  // ViewTab connected its own clicked handlers in its constructor, and Qt calls slots in
  // connection order, so finish sees the new state.
  watch(tab.show_all_button, [] { return QString("Show all"); });
  watch(tab.default_button, [] { return QString("Default view"); });
}

}  // namespace vitrel::gui::tabs::view
