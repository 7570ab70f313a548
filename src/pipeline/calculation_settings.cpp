/*
 * Builds a calculation request from the given datasets, taking resolution and cutoff radii from
 * the configuration and leaving the other options at their declared defaults.
 */
#include "pipeline/calculation_settings.hpp"

#include "config/configuration.hpp"

namespace vitrel::pipeline {

CalculationSettings CalculationSettings::with_defaults(Datasets datasets, const config::Configuration& configuration) {
  return CalculationSettings(std::move(datasets), configuration.Computation.std_resolution,
                             configuration.Computation.std_cutoff_radius);
}

}  // namespace vitrel::pipeline
