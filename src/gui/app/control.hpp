#pragma once
// The one controller of the desktop application: knows the main window and the
// current structure, keeps the per-file results shown by the batch path, and
// runs calculations of the driver (pipeline/calculation.hpp) through a
// replaceable callback under the driver's lock.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_info.hpp"
#include "core/results.hpp"
#include "gui/comp_setting_result.hpp"
#include "pipeline/calculation.hpp"
#include "util/progress.hpp"

namespace vitrel::gui {

class MainWidget;
class Visualization;

using pipeline::CalculationSettings;

class Control {
 public:
  using FrameResults = pipeline::Calculation::FrameResults;
  using Body = std::function<void(const CalculationSettings&, util::Progress&)>;
  using Callback = std::function<void(Body, CalculationSettings)>;

  Control();

  config::Configuration* config;
  Visualization* visualization = nullptr;  // the main window's `vis`
  MainWidget* main_window = nullptr;
  SettingsResultsPtr settings_results;
  std::optional<std::vector<FrameResults>> results;
  std::optional<std::vector<std::pair<std::string, std::optional<core::FileInfo>>>> info;
  int result_index = -1;
  int frame_index = -1;
  pipeline::Calculation calculation;
  Callback calculationcallback;
  // Per dataset of the last calculation that named datasets, their frames'
  // results in the order listed (written by the body, read after it ended).
  std::map<std::string, FrameResults> calculated;

  std::shared_ptr<core::Results> get_result() const;
  std::optional<core::FileInfo> get_info(const std::string& filename) const;
  void visualize(const std::string& filename, int frame, std::optional<int> resolution = std::nullopt);
  // Settings naming datasets compute those files and frames (what the
  // settings dialog asks for); without datasets the current result is computed.
  void calculate(const CalculationSettings& settings);
  void update(bool was_successful);
  // `calculate` with its body run by `run` instead of the callback, then
  // `update`; errors are shown to the user. True when it ran to its end.
  bool calculate_through(const CalculationSettings& settings,
                         const std::function<bool(const std::function<void(util::Progress&)>&)>& run);
  static void defaultcallback(Body function, CalculationSettings settings);
};

}  // namespace vitrel::gui
