#include "gui/central_page.hpp"

#include "gui/current_structure.hpp"

namespace vitrel::gui {

void CentralPage::follow(CurrentStructure& current) {
  subscribe(current, this,
            {[this](const SettingsResultsPtr& sr) { structure_changed(sr); },
             [this](const SettingsResultsPtr& sr) {
               if (sr) update_status(*sr);
             },
             [this] { refresh_data_gui(); }});
}

}  // namespace vitrel::gui
