#pragma once
// The calculation driver's seam. The cavity computation plugs its two entry
// points in here (reading the per-frame results of a file, computing into one
// frame's results); until then they are empty and the driver says so. The
// lock serialises the calculations the desktop controller starts.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_info.hpp"
#include "core/results.hpp"
#include "pipeline/calculation_settings.hpp"

namespace vitrel::pipeline {

class Calculation {
 public:
  using FrameResults = std::vector<std::shared_ptr<core::Results>>;
  // Per-frame records of a file and its file information (absent when the
  // records came from the cache).
  using FileResults = std::pair<FrameResults, std::optional<core::FileInfo>>;
  using ResultsProvider = std::function<FileResults(const std::string& path, std::optional<int> resolution)>;
  using ResultsCalculator = std::function<void(core::Results&, int frame, const CalculationSettings&)>;

  ResultsProvider results_provider;
  ResultsCalculator results_calculator;
  // Held for the whole of a calculation the controller runs, and by its
  // completion hook, which thus waits for a running calculation.
  std::mutex lock;

  // ValueError "No calculation driver is available" without a provider.
  FileResults get_results(const std::string& path, std::optional<int> resolution = std::nullopt) const;
  // Computes into `results`; without a calculator nothing happens.
  void calculate_results(core::Results& results, int frame, const CalculationSettings& settings) const;
};

}  // namespace vitrel::pipeline
