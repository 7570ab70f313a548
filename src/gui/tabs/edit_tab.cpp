#include "gui/tabs/edit_tab.hpp"

#include <fmt/format.h>

namespace vitrel::gui::tabs::edit {

void EditTab::structure_opened(const SettingsResultsPtr& sr) {
  set_table_from_atoms();
  if (sr && sr->tetrahedra) polyhedron_widget->update_results(sr);
  bool ok = false;
  const double value = first_row_max_distance().toDouble(&ok);
  if (ok) max_distance_edit->setText(QString::fromStdString(fmt::format("{:>5.3f}", value)));
  polyhedron_widget->elem_changed();
}

}  // namespace vitrel::gui::tabs::edit
