/*
 * Lists the rings of the three kinds in a tree and shows a page for the chosen entry, with links
 * that act on the tree, the 3D view and the view tab. Choosing an entry, by hand or through a
 * link, makes it current, and the handler of that change shows the page and highlights the ring.
 * The model stores only counts and computes its indexes on demand. The tree and the page view each
 * hold the results themselves, so both need update_results when these change. A kind is a number 0
 * to 2 that indexes computation::ring_types throughout.
 */
#include "gui/tabs/list_ring/ring_browser.hpp"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>

#include "computation/rings.hpp"
#include "gui/central_page.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/list_cavity/cavity_pages.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/tabs/view_visibility_edits.hpp"
#include "gui/view3d/camera_framing.hpp"
#include "gui/view3d/ring_path.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::list_ring {

namespace {

// Ring entries carry their kind + 1 as internal id; branches carry 0.
constexpr quintptr branch_id = 0;

void render_view(WindowServices* main_window) {
  if (main_window) main_window->render_view();
}

}  // namespace

// The reset invalidates every index handed out before, so callers must not keep a QModelIndex
// across this call.
void RingTreeModel::set_counts(const std::array<std::optional<int>, 3>& counts) {
  beginResetModel();
  counts_ = counts;
  endResetModel();
}

QModelIndex RingTreeModel::type_index(int type) const { return index(type, 0); }

QModelIndex RingTreeModel::ring_index(int type, int ring) const { return index(ring, 0, type_index(type)); }

// Reverses the coding made in index(): a branch has its kind as row, a ring has kind + 1 as id and
// its position as row. Id 2 with row 4 gives kind 1, ring 4.
std::optional<RingTreeModel::Entry> RingTreeModel::entry(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  if (index.internalId() == branch_id) return Entry{index.row(), std::nullopt};
  return Entry{static_cast<int>(index.internalId()) - 1, index.row()};
}

QModelIndex RingTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row < 3 ? createIndex(row, 0, branch_id) : QModelIndex();
  // Ring entries are leaves, so nothing exists below them.
  if (parent.internalId() != branch_id) return {};
  const int type = parent.row();
  // A kind that was not calculated counts as 0 here, so every row is refused.
  if (row >= counts_[static_cast<std::size_t>(type)].value_or(0)) return {};
  // The + 1 keeps the first kind apart from branch_id: without it, rings of kind 0 would look like
  // branches.
  return createIndex(row, 0, static_cast<quintptr>(type + 1));
}

// The id alone is enough to rebuild the branch, whose row is the kind. This must stay the inverse
// of index(), or the view loses track of the tree.
QModelIndex RingTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == branch_id) return {};
  return createIndex(static_cast<int>(child.internalId()) - 1, 0, branch_id);
}

int RingTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 3;
  if (parent.column() != 0 || parent.internalId() != branch_id) return 0;
  return counts_[static_cast<std::size_t>(parent.row())].value_or(0);
}

int RingTreeModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

QVariant RingTreeModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return {};
  const auto e = entry(index);
  if (!e || e->type < 0 || e->type > 2) return {};
  const QString name = QString::fromStdString(computation::ring_type_name(computation::ring_types[e->type]));
  if (!e->ring) return name + " rings";
  // Positions are 0-based and labels 1-based: ring 0 is shown with the number 1.
  return QString("%1 %2").arg(name).arg(*e->ring + 1);
}

TreeList::TreeList(QWidget* parent, WindowServices* main_window)
    : QTreeView(parent), main_window(main_window), model(new RingTreeModel(this)) {
  setModel(model);
  setHeaderHidden(true);
  setUniformRowHeights(true);  // the view then never measures 10^5 rows
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Connected after setModel because that call installs a new selection model; another setModel
  // later would leave this connection on the old one.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { on_current(current); });
}

// Expects type in 0..2, as the array access is not checked.
bool TreeList::calculated(int type) const { return model->counts()[static_cast<std::size_t>(type)].has_value(); }

void TreeList::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  std::array<std::optional<int>, 3> counts{};
  if (sr)
    for (int t = 0; t < 3; ++t)
      if (const auto& driver = sr->ring.of(computation::ring_types[t])) counts[static_cast<std::size_t>(t)] =
          static_cast<int>(driver->rings.size());
  // Keeps on_current from running through the selection model's signals while the old entries
  // vanish.
  const QSignalBlocker block(selectionModel());
  model->set_counts(counts);
}

// Qt reports no change when the entry is already current, so selecting it again does not rebuild
// its page.
void TreeList::select_type(int type) {
  const QModelIndex index = model->type_index(type);
  if (index.isValid()) setCurrentIndex(index);
}

void TreeList::select_ring(int type, int ring) {
  const QModelIndex index = model->ring_index(type, ring);
  // The model refuses a ring outside its kind's list, so a bad number in a link leaves the
  // selection as it was.
  if (!index.isValid()) return;
  expand(index.parent());
  setCurrentIndex(index);
  scrollTo(index);
}

void TreeList::on_current(const QModelIndex& index) {
  const auto e = model->entry(index);
  if (!e || !html_view) return;
  // A branch only shows its summary; a ring highlighted earlier in the scene is left alone.
  if (!e->ring) {
    html_view->show_summary(e->type);
    return;
  }
  html_view->show_ring(e->type, *e->ring);
  // The page is already shown at this point, so it works without a window or scene; only the
  // highlight needs them.
  if (!main_window || !main_window->scene() || !settings_results) return;
  const auto& driver = settings_results->ring.of(computation::ring_types[e->type]);
  main_window->scene()->set_ring(driver.get(), *e->ring);
  // The highlight is seen on the 3D page.
  if (main_window->current_page() != PAGE_3D) main_window->show_graph(PAGE_3D);
  render_view(main_window);
}

HTMLWindow::HTMLWindow(QWidget* parent, WindowServices* main_window)
    : QTextBrowser(parent), main_window(main_window),
      template_dir(template_path("list_ring").toStdString()) {
  // Stops the browser from trying to load a "gui:" address as a document; the click still arrives
  // through anchorClicked.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setMinimumWidth(150);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { link_clicked(url.toString()); });
}

// Null means the kind is unknown or not calculated, whereas an empty vector means it was
// calculated and no ring was found. The pointer leads into the shared results and must not outlive
// them.
std::vector<computation::Ring>* HTMLWindow::rings_of(int type) const {
  if (!settings_results || type < 0 || type > 2) return nullptr;
  const auto& driver = settings_results->ring.of(computation::ring_types[type]);
  return driver ? &driver->rings : nullptr;
}

void HTMLWindow::show_page(const std::pair<std::string, PageData>& page) {
  setHtml(QString::fromStdString(list_cavity::render_page(template_dir, page.first, page.second)));
}

void HTMLWindow::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  shown_ring.reset();
  clear();
}

void HTMLWindow::show_summary(int type) {
  if (type < 0 || type > 2) return;
  // A summary belongs to no single ring, so its focus links fall back to the default radius.
  shown_ring.reset();
  show_page(summary_page(computation::ring_types[type], rings_of(type)));
}

void HTMLWindow::show_ring(int type, int index) {
  auto* rings = rings_of(type);
  if (!rings) return;
  show_page(ring_page(computation::ring_types[type], *rings, index));
  shown_ring.reset();
  // Remembered only when the position exists, since focus_radius later uses it to index the list.
  if (index >= 0 && index < static_cast<int>(rings->size())) shown_ring = std::pair(type, index);
}

double HTMLWindow::focus_radius(const Eigen::Vector3d& point) const {
  auto* rings = shown_ring ? rings_of(shown_ring->first) : nullptr;
  if (!rings || shown_ring->second >= static_cast<int>(rings->size()) || !settings_results->atoms)
    return FOCUS_RADIUS;
  // The ring as drawn, without the closing image of its first atom.
  std::vector<Eigen::Vector3d> points =
      ring_path(*settings_results->atoms, (*rings)[static_cast<std::size_t>(shown_ring->second)].indexes).points;
  // The path repeats its first atom to close the loop; a ring of 6 atoms drawn as 7 points leaves
  // 6 for the radius.
  if (points.size() > 1) points.pop_back();
  return group_focus_radius(point, points);
}

// Splits a link into a verb and its arguments: "gui:focus/1/2/3" gives "focus" and three
// coordinates. A missing part reads as an empty string, which fails number parsing, so an
// incomplete link is ignored.
void HTMLWindow::link_clicked(const QString& link) {
  QString text = link;
  if (text.startsWith("gui:")) text = text.mid(4);
  const QStringList parts = text.split('/');
  const QString verb = parts.value(0);
  auto type_at = [&](int i) -> std::optional<int> {
    const auto type = computation::ring_type_of_key(parts.value(i).toStdString());
    if (!type) return std::nullopt;
    // The enum value serves as a position in ring_types, so the two orders must agree.
    return static_cast<int>(*type);
  };
  auto whole = [&](int i) -> std::optional<int> {
    bool ok = false;
    const int v = parts.value(i).toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
  };
  if (verb == "rings") {
    if (const auto type = type_at(1)) {
      if (tree_list)
        tree_list->select_type(*type);
      else
        show_summary(*type);
    }
    return;
  }
  if (verb == "ring") {
    const auto type = type_at(1);
    // Links count rings from 1: the number 3 selects position 2.
    const auto n = whole(2);
    if (!type || !n) return;
    if (tree_list)
      tree_list->select_ring(*type, *n - 1);  // runs the list's handler: page and highlight
    else
      show_ring(*type, *n - 1);
    return;
  }
  // The links above also work without a window; the ones below act on its scene or view tab.
  if (!main_window) return;
  if (verb == "focus") {
    bool ok[3] = {false, false, false};
    const double x = parts.value(1).toDouble(&ok[0]), y = parts.value(2).toDouble(&ok[1]),
                 z = parts.value(3).toDouble(&ok[2]);
    if (!(ok[0] && ok[1] && ok[2]) || !main_window->scene()) return;
    // The radius depends on the ring whose page is open, so the same point can be framed
    // differently from another page.
    main_window->scene()->set_focus_on(x, y, z, focus_radius(Eigen::Vector3d(x, y, z)));
    render_view(main_window);
    main_window->show_graph(PAGE_3D);
    return;
  }
  auto* view_tab = main_window->view_tab();
  if (!view_tab) return;
  if (verb == "hideothers" && parts.value(1) == "ring") {
    const auto type = type_at(2);
    const auto n = whole(3);
    auto* rings = type ? rings_of(*type) : nullptr;
    // The number goes straight into the vector below, so it is checked against 1..size first.
    if (!rings || !n || *n < 1 || *n > static_cast<int>(rings->size())) return;
    // The changes to the check box, its selection mode and the atom list are made inside one
    // callback, so they are recorded together under one title.
    view::record_visibility_change(*view_tab, *main_window, QString("Show only the atoms of ring %1").arg(*n), [&] {
      view_tab->atom_check->setChecked(true);
      view_tab->atom_check->selection_checkbox_set_checked(true);
      view_tab->atom_check->set_indices((*rings)[static_cast<std::size_t>(*n - 1)].indexes);
    });
    return;
  }
  if (verb == "showall" && parts.value(1) == "atoms") {
    view::record_visibility_change(*view_tab, *main_window, "Show all atoms", [&] {
      view_tab->atom_check->setChecked(true);
      // Only the restriction to a selection is switched off; the list of atom indices is not
      // touched here.
      view_tab->atom_check->selection_checkbox_set_checked(false);
    });
  }
}

}  // namespace vitrel::gui::tabs::list_ring
