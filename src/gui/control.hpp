#pragma once
// The one controller of the desktop application: knows the main window and the
// current structure, keeps the per-file results shown by the batch path, and
// runs calculations through a replaceable callback under a lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_info.hpp"
#include "core/results.hpp"
#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {

class MainWidget;
class Visualization;

// Settings of a batch calculation; filled in by the calculation driver's issue.
struct CalculationSettings {
  std::vector<std::pair<std::string, std::vector<int>>> filenames;  // file -> frames
  std::optional<int> resolution;
};

class Control {
 public:
  using FrameResults = std::vector<std::shared_ptr<core::Results>>;
  using Body = std::function<void(const CalculationSettings&)>;
  using Callback = std::function<void(Body, CalculationSettings)>;
  // Per-frame records and file information of a file (absent when cached).
  using ResultsProvider =
      std::function<std::pair<FrameResults, std::optional<core::FileInfo>>(const std::string&, std::optional<int>)>;
  using ResultsCalculator = std::function<void(core::Results&, int frame, const CalculationSettings&)>;

  Control();

  config::Configuration* config;
  Visualization* visualization = nullptr;  // the main window's `vis`
  MainWidget* main_window = nullptr;
  SettingsResultsPtr settings_results;
  std::optional<std::vector<FrameResults>> results;
  std::optional<std::vector<std::pair<std::string, std::optional<core::FileInfo>>>> info;
  int result_index = -1;
  int frame_index = -1;
  std::mutex lock;
  Callback calculationcallback;
  // The calculation driver's entry points; empty until that driver is plugged in.
  ResultsProvider get_results;
  ResultsCalculator calculate_results;

  std::shared_ptr<core::Results> get_result() const;
  std::optional<core::FileInfo> get_info(const std::string& filename) const;
  void visualize(const std::string& filename, int frame, std::optional<int> resolution = std::nullopt);
  void calculate(const CalculationSettings& settings);
  void update(bool was_successful);
  static void defaultcallback(Body function, CalculationSettings settings);
};

}  // namespace vitrel::gui
