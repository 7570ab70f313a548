// The file tab's cavity calculation: the settings dialog for the chosen files
// and frames, then the controller's driver computes them on a worker thread
// (stored results are reused, new ones kept in the calculation cache), and the
// loaded structures among them take their frame's cavities over.
#include <QApplication>
#include <QMessageBox>

#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/calculation_settings_dialog.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/window_services.hpp"
#include "pipeline/cavity_datasets.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::file {

namespace msg = util::messages;

bool FileTab::calculate(std::optional<std::map<std::string, std::vector<int>>> datasets) {
  if (!main_window || !main_window->calculation()) return false;
  const SettingsResultsPtr shown = main_window->shown_structure();
  if (!datasets) {
    if (!shown || !shown->filepath) return false;
    datasets = std::map<std::string, std::vector<int>>{{*shown->filepath, {0}}};
  }
  // The frames' elements and the stored results at the first resolution are
  // read on a worker, the window painting meanwhile; the dialog asks per frame.
  const auto& structures = main_window->loaded_structures();
  std::vector<std::shared_ptr<const pipeline::Session>> loaded(structures.begin(), structures.end());
  auto stored = std::make_shared<pipeline::StoredCavityTimes>(*main_window->calculation(), std::move(loaded));
  pipeline::DatasetElements elements;
  try {
    const bool read = run_in_background(this, "Reading the chosen files", [&](util::Progress& progress) {
      elements = pipeline::scan_dataset_elements(*datasets, progress);
      stored->read(*datasets, config::config().Computation.std_resolution, progress);
    });
    if (!read) return false;
  } catch (const std::exception& e) {
    msg::error(e.what());
    return false;
  }
  // Another resolution chosen in the dialog: its stored results are read on a
  // worker as well (Cancel leaves the rest shown as not calculated).
  const auto chosen = *datasets;
  auto calculated = [this, stored, chosen](const std::string& path, int frame, int resolution, bool surface) {
    if (!stored->known(chosen, resolution)) {
      try {
        QWidget* over = QApplication::activeModalWidget();  // the settings dialog
        run_in_background(over ? over : this, "Reading stored results",
                          [&](util::Progress& progress) { stored->read(chosen, resolution, progress); });
      } catch (const std::exception& e) {
        msg::error(e.what());
      }
    }
    return (*stored)(path, frame, resolution, surface);
  };
  dialogs::CalculationSettingsDialog dialog(this, *datasets, std::move(elements), calculated);
  const auto [settings, result] = dialog.calculation_settings();
  if (!settings) return false;

  // The controller's body runs on a worker thread with the progress dialog
  // and Cancel, the window painting meanwhile.
  bool cancelled = false;
  const bool finished =
      main_window->calculate(*settings, [this, &cancelled](const std::function<void(util::Progress&)>& body) {
        const bool done = run_in_background(this, "Calculation progress", body);
        cancelled = cancelled || !done;
        return done;
      });
  if (cancelled) msg::log("Cavity calculation has been cancelled.", msg::LEVEL_INFO);
  main_window->update_status();
  if (!finished) return false;

  // Loaded structures whose first frame was computed take its cavities over.
  auto* tab = main_window->cavity_tab();
  for (const auto& [name, frames] : settings->datasets) {
    const auto record = pipeline::cavity_take_over(*settings, name, main_window->calculated());
    if (!record) continue;
    for (const auto& sr : main_window->loaded_structures())
      if (sr->filepath && pipeline::same_file(*sr->filepath, name)) tab->take_over(sr, *record);
  }
  return true;
}

}  // namespace vitrel::gui::tabs::file
