/*
 * Connects a page to the window's current structure. Once a page follows it, a replacement, an
 * update or a clearing reaches the page's own virtual methods.
 */
#include "gui/central_page.hpp"

#include "gui/current_structure.hpp"

namespace vitrel::gui {

void CentralPage::follow(CurrentStructure& current) {
  current_structure = &current;
  subscribe(current, this,
            {[this](const SettingsResultsPtr& sr) { structure_changed(sr); },
             [this](const SettingsResultsPtr& sr) {
               if (sr) update_status(*sr);
             },
             [this] { refresh_data_gui(); }});
}

// Compares addresses, so a plain reference to the current record becomes shared ownership; any
// other record leaves `settings_results` as it was.
void CentralPage::keep_if_current(CompSettingResult& sr) {
  if (current_structure && current_structure->get().get() == &sr) settings_results = current_structure->get();
}

void CentralPage::announce_stored(const std::string& group) {
  if (current_structure) current_structure->announce_stored(group);
}

}  // namespace vitrel::gui
