// The file tab's cavity calculation: the settings dialog for the chosen files
// and frames, then the controller's driver computes them on a worker thread
// (stored results are reused, new ones kept in the calculation cache), and the
// loaded structures among them take their frame's cavities over.
#include <QMessageBox>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include <fmt/format.h>

#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/calculation_settings_dialog.hpp"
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

// The position of frame 0 among a dataset's listed frames ({-1}: every frame).
std::optional<std::size_t> first_frame_position(const std::vector<int>& frames) {
  if (frames == std::vector<int>{-1}) return 0;
  const auto it = std::find(frames.begin(), frames.end(), 0);
  if (it == frames.end()) return std::nullopt;
  return static_cast<std::size_t>(it - frames.begin());
}

}  // namespace

bool FileTab::calculate(std::optional<std::map<std::string, std::vector<int>>> datasets) {
  if (!main_window || !control) return false;
  const SettingsResultsPtr shown = main_window->settings_results;
  if (!datasets) {
    if (!shown || !shown->filepath) return false;
    datasets = std::map<std::string, std::vector<int>>{{*shown->filepath, {0}}};
  }
  // What exists: the loaded structures' stored cavities, else the driver's
  // stored results (results files written by batches, the calculation cache).
  // The dialog asks per frame, again at every resolution change: each file's
  // stored frames are read once per resolution and kind.
  using StoredKey = std::tuple<std::string, int, bool>;
  auto stored = std::make_shared<std::map<StoredKey, core::io::TimestampList>>();
  auto calculated = [this, stored](const std::string& path, int frame, int resolution,
                                   bool surface) -> std::optional<std::string> {
    for (const auto& sr : main_window->list_settings_results) {
      if (frame != 0 || !sr->filepath || !same_file(*sr->filepath, path)) continue;
      const auto& c = sr->cavity;
      const auto& record = surface ? c.surface_cavities : c.center_cavities;
      if (c.domains && c.resolution == resolution && record)
        return record->timestamp.strftime("%d.%m.%Y %H:%M:%S");
    }
    const StoredKey key{path, resolution, surface};
    auto found = stored->find(key);
    if (found == stored->end()) {
      core::io::TimestampList frames;
      try {
        frames = control->calculation.calculatedframes(path, resolution, surface, !surface);
      } catch (const std::exception&) {
        // An unreadable file shows as not calculated; the calculation reports it.
      }
      found = stored->emplace(key, std::move(frames)).first;
    }
    if (const auto time = found->second[frame]) return time->strftime("%d.%m.%Y %H:%M:%S");
    return std::nullopt;
  };
  dialogs::CalculationSettingsDialog dialog(this, *datasets, calculated);
  const auto [settings, result] = dialog.calculation_settings();
  if (!settings) return false;

  // The controller runs its body through our callback: on a worker thread
  // with the progress dialog and Cancel, the window painting meanwhile.
  bool finished = false;
  control->calculationcallback = [this, &finished](Control::Body body, CalculationSettings s) {
    finished = run_in_background(this, "Calculation progress", [&](util::Progress& progress) { body(s, progress); });
  };
  control->calculated.clear();
  try {
    control->calculate(*settings);
  } catch (const std::exception& e) {
    finished = false;
    msg::error(e.what());
    msg::finish();
  }
  control->calculationcallback = &Control::defaultcallback;
  control->update(finished);
  main_window->update_status();
  if (!finished) return false;

  // Loaded structures whose first frame was computed take its cavities over.
  auto* tab = main_window->cavity_dock->cavity_tab;
  for (const auto& [name, frames] : settings->datasets) {
    const auto found = control->calculated.find(name);
    const auto position = first_frame_position(frames);
    if (found == control->calculated.end() || !position || *position >= found->second.size()) continue;
    const auto& results = found->second[*position];
    if (!results || !results->domains) continue;
    for (const auto& sr : main_window->list_settings_results) {
      if (!sr->filepath || !same_file(*sr->filepath, name)) continue;
      CavityResult record;
      record.resolution = settings->resolution;
      if (const auto* one = std::get_if<double>(&settings->cutoff_radii))
        record.cutoff_radii = *one;
      else
        record.cutoff_radii = std::get<std::map<std::string, double>>(settings->cutoff_radii);
      record.domains = results->domains;
      record.surface_cavities = results->surface_cavities;
      record.center_cavities = results->center_cavities;
      tab->take_over(sr, std::move(record));
    }
  }
  return true;
}

}  // namespace vitrel::gui::tabs::file
