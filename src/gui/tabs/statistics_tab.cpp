/*
 * Shows the atoms of the current structure as a tree beside an HTML pane and keeps both in step
 * with it. The dock subscribes to the current structure and passes results down to the tab, which
 * hands the same pointer to both panes; the panes also point to each other. On a refresh the tab
 * reads the shown structure again and empties both panes.
 */
#include "gui/tabs/statistics_tab.hpp"

#include <QHBoxLayout>

#include "core/atoms.hpp"
#include "gui/current_structure.hpp"
#include "gui/tabs/list_atom/atom_browser.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::statistics {

StatisticsTab::StatisticsTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), tree_list(new list_atom::TreeList(this)),
      html_view(new list_atom::HTMLWindow(this)) {
  tree_list->setMaximumWidth(200);
  tree_list->html_view = html_view;
  html_view->tree_list = tree_list;
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(tree_list, 2);
  layout->addWidget(html_view, 3);
}

void StatisticsTab::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  html_view->update_results(sr);
  tree_list->update_results(sr);
}

void StatisticsTab::refresh() {
  if (main_window) settings_results = main_window->shown_structure();
  html_view->clear();
  html_view->atoms = nullptr;
  tree_list->clear_all();
}

StatisticsTabDock::StatisticsTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("Atoms", parent, main_window), statistics_tab(new StatisticsTab(this, main_window)) {
  setWidget(statistics_tab);
  setMinimumWidth(350);
  if (!main_window) return;
  subscribe(main_window->current(), this,
            {nullptr, [this](const SettingsResultsPtr& sr) { update_results(sr); }, [this] { refresh(); }});
}

void StatisticsTabDock::refresh() { statistics_tab->refresh(); }

void StatisticsTabDock::update_results(const SettingsResultsPtr& sr) {
  // Results without atoms stop here: the panes keep their content and the enabled state stays as
  // it is.
  if (!sr || !sr->atoms) return;
  setEnabled(true);
  statistics_tab->update_results(sr);
}

}  // namespace vitrel::gui::tabs::statistics
