#pragma once
// The parameters of one cavity calculation request, as the calculation
// settings dialog fills them and the calculation driver reads them.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cavity_results.hpp"

namespace vitrel::config {
class Configuration;
}

namespace vitrel::pipeline {

struct CalculationSettings {
  // File name -> frame indices from 0; the list {-1} means every frame.
  using Datasets = std::map<std::string, std::vector<int>>;
  // One radius for every element, or one per element symbol (Angstrom).
  using CutoffRadii = std::variant<double, std::map<std::string, double>>;

  // Resolution and radii have no built-in value: they come from the
  // configuration of whoever asks (see `with_defaults`).
  CalculationSettings(Datasets datasets, int resolution, CutoffRadii cutoff_radii)
      : datasets(std::move(datasets)), resolution(resolution), cutoff_radii(std::move(cutoff_radii)) {}
  // The configuration's `std_resolution` and `std_cutoff_radius`.
  static CalculationSettings with_defaults(Datasets datasets, const config::Configuration& configuration);

  Datasets datasets;
  int resolution;
  CutoffRadii cutoff_radii;
  bool domains = false;
  bool surface_cavities = false;
  bool center_cavities = false;
  bool gyration_tensor = false;  // for cavities; domains always get the gyration parameters
  core::Spheres spheres = core::Spheres::exact;  // how the atoms are put on the grid
  bool recalculate = false;      // compute even when results exist
  bool exporthdf5 = false;       // batch: work on a results file written into the export directory
  bool exporttext = false;       // batch: write the text exports
  std::optional<std::string> exportdir;  // absent: the directory of each input file
  bool bonds = false;            // carried along; the driver does not read them
  bool dihedral_angles = false;

  // An independent copy: the dataset map and its frame lists are copied too.
  CalculationSettings copy() const { return *this; }
};

}  // namespace vitrel::pipeline
