/*
 * Lists a structure's cavities in a tree of three groups and shows template-rendered pages about
 * them, with links that steer the 3D view, the view tab's selectors and a recalculation. Selecting
 * a cavity in the tree shows its page and highlights it in the scene. The tree reads the records
 * for that highlight from the browser's settings_results, so both must be updated with the same
 * structure. Clicked cavity links go through the tree's selection handler where an entry exists,
 * while the show_* methods move the selection with signals blocked and set the page themselves.
 */
#include "gui/tabs/list_cavity/cavity_browser.hpp"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QPalette>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

#include <Eigen/Core>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/element_table.hpp"
#include "gui/central_page.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/tabs/view_visibility_edits.hpp"
#include "gui/view3d/camera_framing.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::list_cavity {

namespace {

void render_view(WindowServices* main_window) {
  if (main_window) main_window->render_view();
}

// Colour for critical domains in the list: red, except on macOS with a dark window background
// (lightness below 128), where it is orange.
QColor critical_colour() {
#ifdef Q_OS_MACOS
  if (QApplication::palette().color(QPalette::Window).lightness() < 128) return QColor(255, 140, 0);
#endif
  return Qt::red;
}

}  // namespace

TreeList::TreeList(QWidget* parent, WindowServices* main_window) : QTreeWidget(parent), main_window(main_window) {
  setColumnCount(1);
  setHeaderHidden(true);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { on_selection(); });
}

// Blocked signals keep the rebuild from running on_selection on a half-filled tree. The three
// group entries are created even without a structure, and must be created anew each time because
// clear() deletes the previous ones the members pointed to.
void TreeList::update_results(const SettingsResultsPtr& sr) {
  const QSignalBlocker block(this);
  clear();
  domains_item = new QTreeWidgetItem(this, {"Cavity domains"});
  surface_item = new QTreeWidgetItem(this, {"Surface cavities"});
  center_item = new QTreeWidgetItem(this, {"Center cavities"});
  if (!sr) return;
  const auto& cavity = sr->cavity;
  auto fill = [](QTreeWidgetItem* parent, const core::CavitiesBase* record) {
    if (!record) return;
    // The entry's position in its group is the zero-based cavity index, while its label counts
    // from one. on_selection and select rely on this order.
    for (int i = 0; i < record->number; ++i) new QTreeWidgetItem(parent, {QString("Cavity %1").arg(i + 1)});
  };
  fill(domains_item, cavity.domains ? &*cavity.domains : nullptr);
  fill(surface_item, cavity.surface_cavities ? &*cavity.surface_cavities : nullptr);
  fill(center_item, cavity.center_cavities ? &*cavity.center_cavities : nullptr);
  if (cavity.domains)
    for (const auto critical : cavity.domains->critical_domains)
      if (critical >= 0 && critical < domains_item->childCount())
        domains_item->child(static_cast<int>(critical))->setForeground(0, QBrush(critical_colour()));
}

// Moves the selection without running on_selection, so neither the page nor the scene follows. The
// show_* methods use it and then set the page themselves.
void TreeList::select(QTreeWidgetItem* parent, int index) {
  if (!parent || index < 0 || index >= parent->childCount()) return;
  const QSignalBlocker block(this);
  setCurrentItem(parent->child(index));
}

void TreeList::select_domain(int index) { select(domains_item, index); }
void TreeList::select_surface_cavity(int index) { select(surface_item, index); }
void TreeList::select_center_cavity(int index) { select(center_item, index); }

void TreeList::on_selection() {
  const auto items = selectedItems();
  if (items.empty() || !html_view) return;
  QTreeWidgetItem* item = items.front();
  QTreeWidgetItem* parent = item->parent();
  // A group entry has no parent; it only changes the page and leaves the scene's highlighted
  // cavity as it was.
  if (!parent) {
    if (item == domains_item) html_view->show_domain_group();
    if (item == surface_item) html_view->show_surface_cavity_group();
    if (item == center_item) html_view->show_center_cavity_group();
    return;
  }
  // The position within the group is the cavity index that both the page and the scene take.
  const int index = parent->indexOfChild(item);
  const Kind kind = parent == domains_item ? Kind::domain : parent == surface_item ? Kind::surface : Kind::center;
  // The page comes first because it needs neither a window nor a scene; the highlight below is
  // skipped when either is absent.
  html_view->show_single(kind, index);
  const auto& sr = html_view->settings_results;
  if (!main_window || !main_window->scene() || !sr) return;
  const core::CavitiesBase* record = nullptr;
  if (kind == Kind::domain && sr->cavity.domains) record = &*sr->cavity.domains;
  if (kind == Kind::surface && sr->cavity.surface_cavities) record = &*sr->cavity.surface_cavities;
  if (kind == Kind::center && sr->cavity.center_cavities) record = &*sr->cavity.center_cavities;
  if (!record) return;
  main_window->scene()->set_cavity(*record, index);
  render_view(main_window);
}

HTMLWindow::HTMLWindow(QWidget* parent, WindowServices* main_window)
    : QTextBrowser(parent), main_window(main_window),
      template_dir(template_path("list_cavity").toStdString()) {
  // Links are commands rather than documents, so the browser must not follow them; anchorClicked
  // passes them to link_clicked.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { link_clicked(url.toString()); });
}

// Collects plain pointers into the current structure, null for each kind of cavity that has no
// result. They are borrowed: use them at once and do not keep them beyond the next update_results,
// which may release the structure they point into.
CavityRecords HTMLWindow::records() const {
  CavityRecords r;
  if (!settings_results) return r;
  const auto& cavity = settings_results->cavity;
  r.atoms = settings_results->atoms.get();
  r.domains = cavity.domains ? &*cavity.domains : nullptr;
  r.surface = cavity.surface_cavities ? &*cavity.surface_cavities : nullptr;
  r.center = cavity.center_cavities ? &*cavity.center_cavities : nullptr;
  r.resolution = cavity.resolution;
  return r;
}

void HTMLWindow::show_page(const std::pair<std::string, PageData>& page) {
  // Every page change forgets the single cavity, so a focus link on a summary or group page does
  // not take its radius from a cavity shown earlier.
  shown_single.reset();
  setHtml(QString::fromStdString(render_page(template_dir, page.first, page.second)));
}

// Chooses the radius for focusing on a point from the mesh of the cavity whose page is shown. On a
// summary or group page, or when that cavity has no mesh, the fixed FOCUS_RADIUS is used.
double HTMLWindow::focus_radius(double x, double y, double z) const {
  const CavityRecords r = records();
  const core::CavitiesBase* record = nullptr;
  if (shown_single) {
    if (shown_single->first == Kind::domain) record = r.domains;
    if (shown_single->first == Kind::surface) record = r.surface;
    if (shown_single->first == Kind::center) record = r.center;
  }
  const int index = shown_single ? shown_single->second : -1;
  if (!record || index < 0 || index >= static_cast<int>(record->mesh_count())) return FOCUS_RADIUS;
  // The vertices of the shown mesh (its first plane).
  const core::TriangleMesh* stored = nullptr;
  // Fetching the mesh can fail; the focus then still works with the fixed radius, and no exception
  // escapes into Qt's event handling, which does not support that.
  try {
    stored = &record->mesh(static_cast<std::size_t>(index));
  } catch (const std::exception&) {
    return FOCUS_RADIUS;
  }
  const core::TriangleMesh& mesh = *stored;
  std::vector<Eigen::Vector3d> vertices;
  vertices.reserve(mesh.triangle_count() * 3);
  // Each triangle has three vertices of three coordinates, stored one after another. Two triangles
  // give six vertices, and the last one (v = 5) reads values 15, 16 and 17.
  for (std::size_t v = 0; v < mesh.triangle_count() * 3; ++v)
    vertices.emplace_back(mesh.values[3 * v], mesh.values[3 * v + 1], mesh.values[3 * v + 2]);
  return group_focus_radius(Eigen::Vector3d(x, y, z), vertices);
}

void HTMLWindow::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  show_cavity_group();
}

void HTMLWindow::show_cavity_group() { show_page(summary_page(records())); }
void HTMLWindow::show_domain_group() { show_page(group_page(records(), Kind::domain)); }
void HTMLWindow::show_surface_cavity_group() { show_page(group_page(records(), Kind::surface)); }
void HTMLWindow::show_center_cavity_group() { show_page(group_page(records(), Kind::center)); }

void HTMLWindow::show_single(Kind kind, int index) {
  show_page(single_page(records(), kind, index));
  // Must follow show_page, which resets shown_single; set earlier, it would be lost and
  // focus_radius would fall back to the fixed radius.
  shown_single = std::pair(kind, index);
}

// Selecting in the tree is silent here, so the page is set explicitly and the scene's highlight
// does not change. The surface and center variants work the same way.
void HTMLWindow::show_domain(int index) {
  if (tree_list) tree_list->select_domain(index);
  show_single(Kind::domain, index);
}
void HTMLWindow::show_surface_cavity(int index) {
  if (tree_list) tree_list->select_surface_cavity(index);
  show_single(Kind::surface, index);
}
void HTMLWindow::show_center_cavity(int index) {
  if (tree_list) tree_list->select_center_cavity(index);
  show_single(Kind::center, index);
}

// Splits "gui:keyword/arguments" and acts on the keyword; an unknown keyword or an unreadable
// number does nothing. QStringList::value gives an empty string for a missing part, which then
// fails to convert, so the parts need no length check.
void HTMLWindow::link_clicked(const QString& link) {
  QString text = link;
  if (text.startsWith("gui:")) text = text.mid(4);
  const QStringList parts = text.split('/');
  const QString keyword = parts.value(0);
  auto whole = [&](int i) -> std::optional<int> {
    bool ok = false;
    const int v = parts.value(i).toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
  };
  // Selecting the entry highlights it in the view, as a click in the list does.
  auto select_and_show = [&](QTreeWidgetItem* parent, Kind kind, int index) {
    // Signals are deliberately left on, in contrast to TreeList::select: on_selection then sets
    // both the page and the highlight. Without a matching entry only the page is shown.
    if (tree_list && parent && index >= 0 && index < parent->childCount()) {
      tree_list->setCurrentItem(parent->child(index));  // runs the list's selection handler
      return;
    }
    show_single(kind, index);
  };
  if (keyword == "domain" || keyword == "surface_cavity" || keyword == "center_cavity") {
    const auto n = whole(1);
    if (!n) return;
    // Link numbers count from one: "gui:domain/3" selects the entry at position 2.
    if (keyword == "domain") select_and_show(tree_list ? tree_list->domains_item : nullptr, Kind::domain, *n - 1);
    if (keyword == "surface_cavity")
      select_and_show(tree_list ? tree_list->surface_item : nullptr, Kind::surface, *n - 1);
    if (keyword == "center_cavity") select_and_show(tree_list ? tree_list->center_item : nullptr, Kind::center, *n - 1);
    return;
  }
  // Handled before the window check because it needs only the callback, which may be unset.
  if (keyword == "recalculate") {
    if (recalculate) recalculate();
    return;
  }
  if (!main_window) return;
  if (keyword == "focus") {
    bool ok[3] = {false, false, false};
    const double x = parts.value(1).toDouble(&ok[0]), y = parts.value(2).toDouble(&ok[1]),
                 z = parts.value(3).toDouble(&ok[2]);
    if (!(ok[0] && ok[1] && ok[2]) || !main_window->scene()) return;
    main_window->scene()->set_focus_on_cavity_point(x, y, z, focus_radius(x, y, z));
    render_view(main_window);
    main_window->show_graph(PAGE_3D);
    return;
  }
  auto* view_tab = main_window->view_tab();
  if (!view_tab) return;
  // Maps the object word of a link to its selector in the view tab. Singular and plural forms are
  // both accepted, and "element" shares the atom selector because it is turned into atom indices
  // below.
  auto widget_of = [&](const QString& kind) -> view::ObjectSelectWidget* {
    if (kind == "atom" || kind == "atoms" || kind == "element") return view_tab->atom_check;
    if (kind == "domain" || kind == "domains") return view_tab->cavity_domain_check;
    if (kind == "surface_cavity" || kind == "surface_cavities") return view_tab->surface_cavity_check;
    if (kind == "center_cavity" || kind == "center_cavities") return view_tab->center_cavity_check;
    return nullptr;
  };
  if (keyword == "hideothers" || keyword == "addtovisible") {
    view::ObjectSelectWidget* target = widget_of(parts.value(1));
    const auto n = whole(2);
    if (!target || !n) return;
    IndexList indices;
    if (parts.value(1) == "element") {
      // An element can only be shown alone, not added, and finding its atoms needs a loaded
      // structure.
      if (keyword != "hideothers" || !settings_results || !settings_results->atoms) return;
      const auto& elements = settings_results->atoms->elements;
      for (std::size_t i = 0; i < elements.size(); ++i)
        if (core::elements::find_number(elements[i]) == *n) indices.push_back(static_cast<int>(i));
    } else {
      indices.push_back(*n - 1);
    }
    const QString what = target->checkbox->text().trimmed().toLower();
    if (keyword == "hideothers") {
      // The edits run inside the callback, so that record_visibility_change covers all three as
      // one change under a single text.
      view::record_visibility_change(*view_tab, *main_window, QString("Show only some %1").arg(what), [&] {
        target->setChecked(true);
        target->selection_checkbox_set_checked(true);
        target->set_indices(indices);
      });
    } else {
      view::record_visibility_change(*view_tab, *main_window, QString("Show more %1").arg(what),
                                     [&] { target->add_indices(indices); });
    }
    return;
  }
  if (keyword == "showall") {
    view::ObjectSelectWidget* target = widget_of(parts.value(1));
    if (!target) return;
    view::record_visibility_change(*view_tab, *main_window,
                                   QString("Show all %1").arg(target->checkbox->text().trimmed().toLower()), [&] {
                                     target->setChecked(true);
                                     // Unticking the selection box lifts the restriction to chosen
                                     // indices; the index list itself is not touched here.
                                     target->selection_checkbox_set_checked(false);
                                   });
  }
}

}  // namespace vitrel::gui::tabs::list_cavity
