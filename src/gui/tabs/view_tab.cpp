/*
 * Turns clicks and typed index lists into the visibility flags and index filters of the shown
 * structure, then has the scene follow. An index field applies its text after a delay, its
 * ObjectSelectWidget passes the list on while the selection box is ticked, and ViewTab stores it.
 * A tick goes through on_checkbox to update_scene, while a filter change goes through
 * object_indices_changed to create_scene. The path also runs backwards: update_check_boxes sets
 * the boxes from the structure, and the resulting toggles write to the same flags again.
 */
#include "gui/tabs/view_tab.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <vtkActor.h>

#include "config/parameter_configuration.hpp"
#include "gui/current_structure.hpp"
#include "gui/tabs/index_range.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::view {

// ---------------------------------------------------------------- IndexSelectLineEdit

IndexSelectLineEdit::IndexSelectLineEdit(QWidget* parent) : QLineEdit(parent), timer_(new QTimer(this)) {
  // Digits, commas, white space and hyphens are accepted. The pattern also matches empty text, so
  // the field can be cleared.
  setValidator(new QRegularExpressionValidator(QRegularExpression(R"([\d,\s\-]*)"), this));
  timer_->setSingleShot(true);
  timer_->setInterval(TIMER_INTERVAL);
  // textEdited fires for user edits but not for setText, so set_indices can rewrite the text
  // without starting the timer.
  connect(this, &QLineEdit::textEdited, this, &IndexSelectLineEdit::on_text_edited);
  connect(timer_, &QTimer::timeout, this, &IndexSelectLineEdit::on_timeout);
}

void IndexSelectLineEdit::on_text_edited(const QString& text) {
  // Each edit cancels the pending list. Typing "1-3" quickly starts the timer at "1", stops it at
  // "1-" and starts it anew at "1-3", so the list with 1 alone is not applied.
  timer_->stop();
  const auto parsed = parse_index_text(text.toStdString());
  if (!parsed) return;  // half-typed text such as "1-": the pending change is dropped
  // An empty list means no filter, so it is stored as an absent value and not as a filter that
  // matches nothing.
  if (parsed->empty())
    next_indices_.reset();
  else
    next_indices_ = *parsed;
  timer_->start();
}

void IndexSelectLineEdit::on_timeout() {
  // The text may change while the list stays the same; then no signal goes out and the scene is
  // not rebuilt.
  if (next_indices_ == indices_) return;
  indices_ = next_indices_;
  emit indices_changed(indices_);
}

void IndexSelectLineEdit::set_indices(const std::optional<IndexList>& indices, bool notify) {
  // A pending typed list would otherwise replace this one when the timer runs out.
  timer_->stop();
  if (indices)
    indices_ = normalized_indices(*indices);
  else
    indices_.reset();
  next_indices_ = indices_;
  setText(indices_ ? QString::fromStdString(format_index_text(*indices_)) : QString());
  // Unlike on_timeout, this emits even when the list is unchanged. A disabled field stays silent,
  // so a list set while the main box is unticked is displayed but not passed on.
  if (notify && isEnabled()) emit indices_changed(indices_);
}

void IndexSelectLineEdit::add_indices(const IndexList& indices) {
  // An absent list counts as empty, so the first indices added create the list. The joined list
  // goes through normalized_indices in set_indices, which also notifies.
  IndexList merged = indices_.value_or(IndexList{});
  merged.insert(merged.end(), indices.begin(), indices.end());
  set_indices(merged);
}

// ---------------------------------------------------------------- ObjectSelectWidget

ObjectSelectWidget::ObjectSelectWidget(const QString& text, QWidget* parent, bool index_selector)
    : QWidget(parent), checkbox(new QCheckBox(text, this)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(checkbox, 0, 0, 1, 3);
  // Column 0 is empty in the second row, so its minimum width indents the index controls beneath
  // the main box.
  layout->setColumnMinimumWidth(0, 8);
  connect(checkbox, &QCheckBox::toggled, this, &ObjectSelectWidget::on_checkbox);
  // Without an index selector both pointers stay null, which the public methods below test before
  // use. The two are created together, so testing one covers both.
  if (index_selector) {
    selection_checkbox = new QCheckBox("Indices to show: ", this);
    line_edit = new IndexSelectLineEdit(this);
    // The main box starts unticked; on_checkbox enables these two once it is ticked.
    selection_checkbox->setEnabled(false);
    line_edit->setEnabled(false);
    const QString tip = QString("Numbers of the %1 to draw, counted from 1: single numbers and ranges such as "
                                "1-5, 8, 12; the others are not drawn")
                            .arg(text.toLower());
    selection_checkbox->setToolTip(tip);
    line_edit->setToolTip(tip);
    layout->addWidget(selection_checkbox, 1, 1);
    layout->addWidget(line_edit, 1, 2);
    connect(selection_checkbox, &QCheckBox::toggled, this, &ObjectSelectWidget::on_selection_checkbox);
    connect(line_edit, &IndexSelectLineEdit::indices_changed, this, &ObjectSelectWidget::on_indices_changed);
  }
}

std::optional<IndexList> ObjectSelectWidget::indices() const {
  // The result is also absent when the selection box is ticked over an empty field, so callers see
  // that case as no filter too.
  if (!selection_checkbox || !selection_checkbox->isChecked()) return std::nullopt;
  return line_edit->indices();
}

void ObjectSelectWidget::set_indices(const std::optional<IndexList>& indices) {
  if (line_edit) line_edit->set_indices(indices);
}

void ObjectSelectWidget::add_indices(const IndexList& indices) {
  if (line_edit) line_edit->add_indices(indices);
}

bool ObjectSelectWidget::selection_checkbox_is_checked() const {
  return selection_checkbox && selection_checkbox->isChecked();
}

void ObjectSelectWidget::selection_checkbox_set_checked(bool checked) {
  if (selection_checkbox) selection_checkbox->setChecked(checked);
}

void ObjectSelectWidget::show_filter(const std::optional<IndexList>& indices) {
  if (!line_edit) return;
  line_edit->set_indices(indices, false);
  // A toggle would reach on_selection_checkbox and could overwrite the structure's filter and
  // rebuild the scene. Passing false above keeps the field quiet for the same reason.
  const QSignalBlocker block(selection_checkbox);
  selection_checkbox->setChecked(indices.has_value());
}

void ObjectSelectWidget::on_checkbox(bool checked) {
  if (selection_checkbox) {
    selection_checkbox->setEnabled(checked);
    line_edit->setEnabled(checked);
  }
  emit state_changed(checked);
}

void ObjectSelectWidget::on_selection_checkbox(bool checked) {
  // Over an empty field the tick changes no filter. Otherwise unticking sends an absent list but
  // leaves the text in place, so ticking again brings the same filter back.
  if (!line_edit->indices()) return;
  emit selection_indices_changed(checked ? line_edit->indices() : std::nullopt);
}

void ObjectSelectWidget::on_indices_changed(const std::optional<IndexList>& indices) {
  // A list typed while the selection box is unticked waits in the field until the box is ticked.
  // Clearing the field under a ticked box sends an absent list and lifts the filter.
  if (selection_checkbox->isChecked()) emit selection_indices_changed(indices);
}

// ---------------------------------------------------------------- ViewTab

ViewTab::ViewTab(QWidget* parent, WindowServices* main_window, VTKWidget* vtk_widget)
    : QWidget(parent), main_window(main_window), vtk_widget(vtk_widget) {
  if (main_window) {
    settings_results = main_window->shown_structure();
    // The member needs "this->" because the constructor parameter hides it; the parameter itself
    // stays null when the caller leaves it out.
    if (!this->vtk_widget) this->vtk_widget = main_window->view_page();
  }

  auto* group = new QGroupBox("View setting", this);
  auto* group_layout = new QVBoxLayout(group);
  bounding_box_check = new ObjectSelectWidget("Cell boundary", group);
  atom_check = new ObjectSelectWidget("Atoms", group, true);
  bonds_check = new ObjectSelectWidget("Bonds", group);
  tetrahedra_check = new ObjectSelectWidget("Tetrahedra", group, true);
  cavity_domain_check = new ObjectSelectWidget("Cavity domains", group, true);
  surface_cavity_check = new ObjectSelectWidget("Surface cavities", group, true);
  center_cavity_check = new ObjectSelectWidget("Center cavities", group, true);
  for (auto* w : {bounding_box_check, atom_check, bonds_check, tetrahedra_check, cavity_domain_check,
                  surface_cavity_check, center_cavity_check})
    group_layout->addWidget(w);

  show_all_button = new QPushButton("Show All", this);
  default_button = new QPushButton("Default", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(show_all_button);
  buttons->addWidget(default_button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  layout->addStretch(1);

  connect(bounding_box_check, &ObjectSelectWidget::state_changed, this, [this] { on_checkbox(bounding_box_check); });
  connect(atom_check, &ObjectSelectWidget::state_changed, this, [this] { on_checkbox(atom_check, ATOM); });
  connect(bonds_check, &ObjectSelectWidget::state_changed, this, [this] { on_checkbox(bonds_check); });
  connect(tetrahedra_check, &ObjectSelectWidget::state_changed, this, [this] { on_checkbox(tetrahedra_check); });
  connect(cavity_domain_check, &ObjectSelectWidget::state_changed, this,
          [this] { on_checkbox(cavity_domain_check, CAVITY_DOMAIN); });
  connect(surface_cavity_check, &ObjectSelectWidget::state_changed, this,
          [this] { on_checkbox(surface_cavity_check, SURFACE_BASED_CAVITY); });
  connect(center_cavity_check, &ObjectSelectWidget::state_changed, this,
          [this] { on_checkbox(center_cavity_check, CENTER_BASED_CAVITY); });

  // The tetrahedra field is left unconnected: the drawing has no filter for it.
  connect(atom_check, &ObjectSelectWidget::selection_indices_changed, this,
          [this](const std::optional<IndexList>& i) { object_indices_changed(i, ATOM); });
  connect(cavity_domain_check, &ObjectSelectWidget::selection_indices_changed, this,
          [this](const std::optional<IndexList>& i) { object_indices_changed(i, CAVITY_DOMAIN); });
  connect(surface_cavity_check, &ObjectSelectWidget::selection_indices_changed, this,
          [this](const std::optional<IndexList>& i) { object_indices_changed(i, SURFACE_BASED_CAVITY); });
  connect(center_cavity_check, &ObjectSelectWidget::selection_indices_changed, this,
          [this](const std::optional<IndexList>& i) { object_indices_changed(i, CENTER_BASED_CAVITY); });

  connect(show_all_button, &QPushButton::clicked, this, &ViewTab::on_showall);
  connect(default_button, &QPushButton::clicked, this, &ViewTab::on_default);

  set_initial_states();
}

VisualizationSettings* ViewTab::vis_settings() const {
  return settings_results ? &settings_results->vis_settings : nullptr;
}

void ViewTab::update_scene() {
  if (vtk_widget) vtk_widget->update_scene();
}

void ViewTab::create_scene() {
  if (vtk_widget) vtk_widget->create_scene();
}

bool ViewTab::has_cavity_domains() const { return settings_results && settings_results->cavity.domains.has_value(); }

void ViewTab::set_initial_states() {
  // With state_changed held back, the starting ticks neither write the structure's flags nor
  // update the scene.
  const QSignalBlocker b0(bounding_box_check), b1(atom_check), b2(bonds_check), b3(tetrahedra_check),
      b4(cavity_domain_check), b5(surface_cavity_check), b6(center_cavity_check);
  // Blocking the wrappers leaves their own sub-widget enabling intact.
  bounding_box_check->setChecked(true);
  atom_check->setChecked(true);
  bonds_check->setChecked(true);
  for (auto* w : {tetrahedra_check, cavity_domain_check, surface_cavity_check, center_cavity_check}) {
    w->setChecked(false);
    w->setEnabled(false);
  }
}

// The cell flag is written on each call with a structure, whichever box was toggled. Atoms, bonds
// and tetrahedra then write their own flag and return, while the cell and cavity boxes go on to
// the exclusion rule. A bonds or tetrahedra box toggled by code while disabled takes that last
// path too, and its own flag is left alone.
void ViewTab::on_checkbox(ObjectSelectWidget* sender, std::optional<int> kind) {
  VisualizationSettings* vs = vis_settings();
  if (!vs) return;
  vs->show_bounding_box = bounding_box_check->isChecked();
  if (sender == atom_check) {
    vs->show_atoms = atom_check->isChecked();
    update_scene();
    return;
  }
  if (sender == bonds_check && bonds_check->isEnabled()) {
    vs->show_bonds = bonds_check->isChecked();
    update_scene();
    return;
  }
  if (sender == tetrahedra_check && tetrahedra_check->isEnabled()) {
    vs->show_tetrahedra = tetrahedra_check->isChecked();
    update_scene();
    return;
  }
  // Unticking a box in here re-enters on_checkbox before this call goes on. Say surface cavities
  // are ticked while domains are shown: the domain box is unticked, and its nested call finds that
  // box off, applies no rule, writes domains false and surface true, and updates the scene. The
  // outer call then gets true and skips its own update.
  const bool unticked_other = update_cavity_buttons(kind);
  vs = vis_settings();
  vs->show_cavity_domains = cavity_domain_check->isChecked();
  vs->show_surface_cavities = surface_cavity_check->isChecked();
  vs->show_center_cavities = center_cavity_check->isChecked();
  // A filter is stored when its kind is ticked; unticking leaves the stored filter in place. The
  // cell box matches none of the three.
  if (sender->isChecked()) {
    if (sender == cavity_domain_check) vs->vis_cavity_domain_idx = sender->indices();
    if (sender == surface_cavity_check) vs->vis_surface_cavity_idx = sender->indices();
    if (sender == center_cavity_check) vs->vis_center_cavity_idx = sender->indices();
  }
  // The widget unticked by the rule updates the scene through its own event.
  if (!unticked_other) update_scene();
}

// Surface cavities exclude domains and center cavities, while those two may be shown together. The
// rule acts only if the box of the given kind is ticked, so unticking one box never unticks
// another and the nested calls end there. Without domains all three boxes are disabled and no rule
// applies.
bool ViewTab::update_cavity_buttons(std::optional<int> kind) {
  if (!has_cavity_domains()) {
    for (auto* w : {cavity_domain_check, surface_cavity_check, center_cavity_check}) w->setEnabled(false);
    return false;
  }
  for (auto* w : {cavity_domain_check, surface_cavity_check, center_cavity_check}) w->setEnabled(true);
  if (!kind) return false;
  bool unticked = false;
  auto untick = [&unticked](ObjectSelectWidget* w) {
    if (!w->isChecked()) return;
    unticked = true;
    w->setChecked(false);
  };
  if (*kind == SURFACE_BASED_CAVITY && surface_cavity_check->isChecked()) {
    untick(cavity_domain_check);
    untick(center_cavity_check);
  } else if ((*kind == CENTER_BASED_CAVITY && center_cavity_check->isChecked()) ||
             (*kind == CAVITY_DOMAIN && cavity_domain_check->isChecked())) {
    untick(surface_cavity_check);
  }
  return unticked;
}

void ViewTab::show_cavity(bool flag) {
  // setChecked emits nothing when the box already has this state, so the flag is written directly
  // to be right in that case too.
  if (VisualizationSettings* vs = vis_settings()) vs->show_surface_cavities = flag;
  surface_cavity_check->setChecked(flag);
}

// Resets the flags but not the index filters, which update_check_boxes shows again in the fields.
// The flags must be set before that call, since it reads them.
void ViewTab::default_settings() {
  VisualizationSettings* vs = vis_settings();
  if (!vs) return;
  vs->show_bounding_box = true;
  vs->show_atoms = true;
  vs->show_bonds = true;
  vs->show_tetrahedra = false;
  vs->show_cavity_domains = false;
  vs->show_surface_cavities = false;
  vs->show_center_cavities = false;
  update_check_boxes();
  Visualization* vis = main_window ? main_window->scene() : (vtk_widget ? vtk_widget->vis : nullptr);
  if (vis) {
    // settings_results cannot be null here, because vis_settings returned a pointer into it.
    // Configured bond values, if there are any, are set before default_scene runs.
    if (settings_results->config_vis && settings_results->config_vis->bonds) {
      vis->set_bond_opacity(settings_results->config_vis->bonds->opacity);
      vis->set_bond_radius_scale_factor(settings_results->config_vis->bonds->scale_factor);
    }
    vis->default_scene();
  }
  update_scene();
}

void ViewTab::on_default() {
  default_settings();
  show_cavity(false);
}

void ViewTab::on_showall() {
  // Tetrahedra are ticked only when the list holds some. For a structure with domains, ticking the
  // surface cavities below triggers the exclusion rule, which unticks domains and center cavities.
  if (settings_results && settings_results->tetrahedra && !settings_results->tetrahedra->list_q.empty())
    tetrahedra_check->setChecked(true);
  show_cavity(true);
}

void ViewTab::update_rings() {
  // The flags are written as well as the boxes, as in show_cavity: a box that is already unticked
  // would not write its flag.
  if (VisualizationSettings* vs = vis_settings()) {
    vs->show_atoms = false;
    vs->show_tetrahedra = false;
  }
  atom_check->setChecked(false);
  tetrahedra_check->setChecked(false);
  show_cavity(false);
}

void ViewTab::update_check_boxes() {
  const VisualizationSettings* vs = vis_settings();
  if (!vs) return;
  // Copy first: each tick writes back into the flags through on_checkbox.
  const VisualizationSettings flags = *vs;
  // The fields first: a ticked cavity kind stores its field's indices.
  atom_check->show_filter(flags.vis_atom_idx);
  cavity_domain_check->show_filter(flags.vis_cavity_domain_idx);
  surface_cavity_check->show_filter(flags.vis_surface_cavity_idx);
  center_cavity_check->show_filter(flags.vis_center_cavity_idx);
  // Say the new structure shows surface cavities while that box is still unticked from the
  // previous one. If the cell box toggles here, on_checkbox writes false into
  // show_surface_cavities; the copy still holds true, and the surface tick below sets the flag
  // again.
  bounding_box_check->setChecked(flags.show_bounding_box);
  atom_check->setChecked(flags.show_atoms);
  bonds_check->setChecked(flags.show_bonds);
  tetrahedra_check->setChecked(flags.show_tetrahedra);
  cavity_domain_check->setChecked(flags.show_cavity_domains);
  surface_cavity_check->setChecked(flags.show_surface_cavities);
  center_cavity_check->setChecked(flags.show_center_cavities);
}

void ViewTab::refresh() {
  if (main_window) settings_results = main_window->shown_structure();
  // show_filter sends no signal, so emptying the fields changes no filter in the structure.
  for (auto* w : {atom_check, tetrahedra_check, cavity_domain_check, surface_cavity_check, center_cavity_check})
    w->show_filter(std::nullopt);
  // The order matters: set_initial_states disables the cavity boxes, and update_cavity_buttons
  // enables them again if the structure has domains. The tetrahedra box stays disabled until the
  // dock's results handler enables it.
  set_initial_states();
  update_cavity_buttons();
}

// An absent list lifts the filter of that kind. With rebuild false the filter is stored without
// drawing; an unknown kind stores nothing and returns before create_scene.
void ViewTab::object_indices_changed(const std::optional<IndexList>& indices, int kind, bool rebuild) {
  VisualizationSettings* vs = vis_settings();
  if (!vs) return;
  switch (kind) {
    case ATOM: vs->vis_atom_idx = indices; break;
    case CAVITY_DOMAIN: vs->vis_cavity_domain_idx = indices; break;
    case CENTER_BASED_CAVITY: vs->vis_center_cavity_idx = indices; break;
    case SURFACE_BASED_CAVITY: vs->vis_surface_cavity_idx = indices; break;
    default: return;
  }
  if (rebuild) create_scene();
}

// ---------------------------------------------------------------- ViewTabDock

ViewTabDock::ViewTabDock(QWidget* parent, WindowServices* main_window) : QDockWidget("View", parent) {
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
  view_tab = new ViewTab(this, main_window);
  setWidget(view_tab);
  if (!main_window) return;
  subscribe(main_window->current(), this,
            {[this](const SettingsResultsPtr& sr) {
               // The tab must hold the new structure before update_check_boxes runs, which reads
               // its flags and whose ticks write back into it.
               view_tab->settings_results = sr;
               view_tab->update_check_boxes();
             },
             [this](const SettingsResultsPtr& sr) {
               // Boxes are enabled by what the results contain: tetrahedra for their own box,
               // domains for all three cavity boxes. This call reads the structure stored in the
               // tab, the lines after it read sr.
               view_tab->update_cavity_buttons();
               view_tab->tetrahedra_check->setEnabled(sr->tetrahedra.has_value());
               const bool cavities = sr->cavity.domains.has_value();
               view_tab->cavity_domain_check->setEnabled(cavities);
               view_tab->surface_cavity_check->setEnabled(cavities);
               view_tab->center_cavity_check->setEnabled(cavities);
             },
             [this] { refresh(); }});
}

void ViewTabDock::refresh() { view_tab->refresh(); }

}  // namespace vitrel::gui::tabs::view
