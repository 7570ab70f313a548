#include "pipeline/calculation.hpp"

#include "core/errors.hpp"

namespace vitrel::pipeline {

Calculation::FileResults Calculation::get_results(const std::string& path, std::optional<int> resolution) const {
  if (!results_provider) throw core::ValueError("No calculation driver is available");
  return results_provider(path, resolution);
}

void Calculation::calculate_results(core::Results& results, int frame, const CalculationSettings& settings) const {
  if (results_calculator) results_calculator(results, frame, settings);
}

}  // namespace vitrel::pipeline
