/*
 * Fills a tree with one entry per atom and shows an HTML page for the selected entry; links on
 * those pages act on the 3D view and on the view tab's atom selector. The tree and the browser
 * point at each other, and each takes a structure through its own update_results. Selecting an
 * entry calls show_atom, which selects the entry back with the tree's signals blocked. A clicked
 * link goes to follow, which turns its text into a page change, a camera focus or a visibility
 * change.
 */
#include "gui/tabs/list_atom/atom_browser.hpp"

#include <QComboBox>
#include <QSignalBlocker>

#include "core/atoms.hpp"
#include "core/element_table.hpp"
#include "gui/central_page.hpp"
#include "gui/tabs/list_atom/atom_pages.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/tabs/view_visibility_edits.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::list_atom {

TreeList::TreeList(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { on_selection(); });
}

// Signals stay blocked because clearing can change the selection, which would run on_selection.
// The tree deletes its entries in clear(), so the pointers kept in items must go with them.
void TreeList::clear_all() {
  const QSignalBlocker block(this);
  clear();
  items.clear();
  atom_list.clear();
  atom_elements.clear();
  atom_number = 0;
  atoms = nullptr;
}

void TreeList::update_results(const SettingsResultsPtr& sr) {
  clear_all();
  if (!sr || !sr->atoms) return;
  atoms = sr->atoms;
  atom_number = atoms->number;
  atom_elements = atoms->numbers;
  // The blocker inside clear_all has already ended, so filling the tree needs its own.
  const QSignalBlocker block(this);
  auto* top = new QTreeWidgetItem(this, QStringList{"Atoms"});
  items.push_back(top);
  for (int i = 0; i < atom_number; ++i) {
    atom_list.push_back(QString("Atom %1").arg(i + 1));
    new QTreeWidgetItem(top, QStringList{atom_list.back()});
  }
  top->setExpanded(true);
}

// Children are added in atom order, so the child position is the zero-based atom index. An empty
// tree or an index outside it is ignored. Signals are not blocked here: a caller that must not
// trigger on_selection blocks them itself, as show_atom does.
void TreeList::select_atom(int index) {
  if (items.empty() || index < 0 || index >= items.front()->childCount()) return;
  setCurrentItem(items.front()->child(index));
}

void TreeList::on_selection() {
  const auto selected = selectedItems();
  if (selected.isEmpty() || !html_view) return;
  const QString text = selected.front()->text(0);
  if (text == "Atoms") {
    html_view->show_atom_group();
  } else if (text.startsWith("Atom ")) {
    bool ok = false;
    // Labels count from one: "Atom 12" yields 12, and show_atom receives 11.
    const int number = text.section(' ', -1).toInt(&ok);
    if (ok) html_view->show_atom(number - 1);
  }
}

HTMLWindow::HTMLWindow(QWidget* parent) : QTextBrowser(parent) {
  // With link opening off, a click only emits anchorClicked; the browser would otherwise try to
  // load the "gui:" target as a document.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { follow(url.toString()); });
}

void HTMLWindow::update_results(const SettingsResultsPtr& sr) {
  atoms = sr ? sr->atoms : nullptr;
  show_atom_group();
}

void HTMLWindow::show_atom_group() {
  clear();
  if (!atoms) return;
  setHtml(QString::fromStdString(atoms_page(atoms->number, atoms->numbers)));
}

void HTMLWindow::show_atom(int index) {
  if (!atoms || index < 0 || index >= atoms->number) return;
  if (tree_list) {
    // Without the blocker, moving the tree's selection would run on_selection and enter show_atom
    // again.
    const QSignalBlocker block(tree_list);
    tree_list->select_atom(index);
  }
  setHtml(QString::fromStdString(atom_page(*atoms, index)));
}

// Null when the top-level widget holding this browser does not implement WindowServices; follow
// then handles nothing but atom links.
WindowServices* HTMLWindow::main_window() const { return dynamic_cast<WindowServices*>(window()); }

bool HTMLWindow::follow(const QString& link) {
  QString text = link;
  if (text.startsWith("gui:")) text.remove(0, 4);
  const QStringList parts = text.split('/');
  if (parts.isEmpty()) return false;
  const QString verb = parts.front();
  WindowServices* w = main_window();
  // A missing part clears ok and yields 0.0, so the casts to int below work on a defined value
  // before ok is tested.
  auto number = [&](int i, bool* ok) { return i < parts.size() ? parts[i].toDouble(ok) : (*ok = false, 0.0); };
  if (verb == "atom" && parts.size() == 2) {
    bool ok = false;
    // This verb carries a zero-based index, unlike "hideothers/atom" and "addtovisible/atom",
    // whose numbers count from one.
    const int index = static_cast<int>(number(1, &ok));
    if (!ok) return false;
    show_atom(index);
    return true;
  }
  if (!w) return false;
  auto* atom_check = w->view_tab()->atom_check;
  if (verb == "focus" && parts.size() == 4) {
    bool ok1 = false, ok2 = false, ok3 = false;
    const double x = number(1, &ok1), y = number(2, &ok2), z = number(3, &ok3);
    if (!(ok1 && ok2 && ok3)) return false;
    w->scene()->set_focus_on(x, y, z);
    w->show_graph(PAGE_3D);
    w->render_view();
    return true;
  }
  if (verb == "hideothers" && parts.size() == 3) {
    bool ok = false;
    const int n = static_cast<int>(number(2, &ok));
    if (!ok || !atoms) return false;
    IndexList indices;
    if (parts[1] == "atom") {
      indices.push_back(n - 1);
    } else if (parts[1] == "element") {
      // For an element, n is an atomic number. Atoms are matched by element name, and those whose
      // symbol is not in the element table are left out.
      const std::string& name = core::elements::name(n);
      for (int i = 0; i < atoms->number; ++i) {
        const auto z = core::elements::find_number(atoms->elements[static_cast<std::size_t>(i)]);
        if (z && core::elements::name(*z) == name) indices.push_back(i);
      }
    } else {
      return false;
    }
    const QString text =
        parts[1] == "atom"
            ? QString("Show only atom %1").arg(n)
            : QString("Show only %1").arg(QString::fromStdString(core::elements::standard_symbol(core::elements::symbol(n))));
    view::record_visibility_change(*w->view_tab(), *w, text, [&] {
      atom_check->setChecked(true);
      atom_check->set_indices(indices);
      atom_check->selection_checkbox_set_checked(true);
    });
    return true;
  }
  if (verb == "addtovisible" && parts.size() == 3 && parts[1] == "atom") {
    bool ok = false;
    const int n = static_cast<int>(number(2, &ok));
    if (!ok) return false;
    view::record_visibility_change(*w->view_tab(), *w, QString("Show atom %1 too").arg(n),
                                   [&] { atom_check->add_indices({n - 1}); });
    return true;
  }
  if (verb == "showall" && parts.size() == 2 && parts[1] == "atoms") {
    view::record_visibility_change(*w->view_tab(), *w, "Show all atoms", [&] {
      atom_check->setChecked(true);
      atom_check->selection_checkbox_set_checked(false);
    });
    return true;
  }
  return false;
}

}  // namespace vitrel::gui::tabs::list_atom
