// The file tab's cavity calculation: the settings dialog for the chosen files
// and frames, then the computation of the shown structure on a worker thread.
#include <QMessageBox>

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/dialogs/calculation_settings_dialog.hpp"
#include "gui/main_widget.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::file {

namespace msg = util::messages;

namespace {

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

bool FileTab::calculate(std::optional<std::map<std::string, std::vector<int>>> datasets) {
  if (!main_window) return false;
  const SettingsResultsPtr shown = main_window->settings_results;
  if (!datasets) {
    if (!shown || !shown->filepath) return false;
    datasets = std::map<std::string, std::vector<int>>{{*shown->filepath, {0}}};
  }
  // Stored results of the loaded structures tell the dialog what exists.
  auto calculated = [this](const std::string& path, int frame, int resolution,
                           bool surface) -> std::optional<std::string> {
    if (frame != 0) return std::nullopt;
    for (const auto& sr : main_window->list_settings_results) {
      if (!sr->filepath || !same_file(*sr->filepath, path)) continue;
      const auto& c = sr->cavity;
      if (!c.domains || c.resolution != resolution) return std::nullopt;
      const auto& record = surface ? c.surface_cavities : c.center_cavities;
      if (!record) return std::nullopt;
      return record->timestamp.strftime("%d.%m.%Y %H:%M:%S");
    }
    return std::nullopt;
  };
  dialogs::CalculationSettingsDialog dialog(this, *datasets, calculated);
  const auto [settings, result] = dialog.calculation_settings();
  if (!settings) return false;

  // The shown structure is computed here; other files and frames need the
  // calculation driver, which this window does not run yet.
  bool shown_requested = false;
  for (const auto& [path, frames] : settings->datasets) {
    const bool first_frame = frames == std::vector<int>{0} || frames == std::vector<int>{-1};
    if (shown && shown->filepath && same_file(path, *shown->filepath) && first_frame)
      shown_requested = true;
    else
      msg::log(fmt::format("The cavities of {} (frames {}) are left out: this window computes only the "
                           "structure it shows.",
                           path, fmt::join(frames, ", ")),
               msg::LEVEL_WARNING);
  }
  if (!shown_requested) return false;
  auto* tab = main_window->cavity_dock->cavity_tab;
  tab->settings_results = shown;
  if (!settings->recalculate && shown->cavity.domains && shown->cavity.resolution == settings->resolution) {
    msg::log("The shown structure already has cavities at this resolution; tick \"overwrite existing results\" "
             "to compute them again.",
             msg::LEVEL_INFO);
    return false;
  }
  cavity::CavityRequest request;
  request.resolution = settings->resolution;
  if (const auto* one = std::get_if<double>(&settings->cutoff_radii))
    request.cutoff_radii = *one;
  else
    request.cutoff_radii = std::get<std::map<std::string, double>>(settings->cutoff_radii);
  request.gyration_tensor = settings->gyration_tensor;
  return tab->run(request);
}

}  // namespace vitrel::gui::tabs::file
