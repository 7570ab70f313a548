#include "computation/cavity/cavity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "computation/cavity/cavity_calculation.hpp"
#include "computation/cavity/cavity_records.hpp"
#include "computation/cavity/discretization_cache.hpp"
#include "computation/cavity/domain_calculation.hpp"
#include "computation/cavity/grid_budget.hpp"
#include "computation/input_checks.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::cavity {

namespace {

// Zero and negative values fail the comparison, NaN and infinities fail isfinite; `what` names the
// offending radius in the message.
void check_radius(double r, const std::string& what) {
  if (!(std::isfinite(r) && r > 0))
    throw core::ValueError(fmt::format("Cutoff radii must be positive numbers: {} is {}.", what, util::repr_double(r)));
}

// A setting that holds neither a number nor a map stands for "absent" and falls through to the
// default radius.
core::RadiiInput radii_input(const core::CutoffRadiiSetting& setting, double default_radius) {
  if (const double* r = std::get_if<double>(&setting)) return *r;
  if (const auto* map = std::get_if<std::map<std::string, double>>(&setting)) return *map;
  return default_radius;
}

}  // namespace

void check_cutoff_setting(const core::Atoms& atoms, const core::CutoffRadiiSetting& radii, double default_radius) {
  if (const double* r = std::get_if<double>(&radii)) return check_radius(*r, "the radius");
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) {
    // The loop runs over the elements present in the structure, so map entries for other elements
    // are neither required nor checked.
    for (const auto& symbol : atoms.elements_kind) {
      const auto it = map->find(symbol);
      if (it == map->end()) throw core::KeyError(fmt::format("No cutoff radius for element '{}'.", symbol));
      check_radius(it->second, "the radius of " + symbol);
    }
    return;
  }
  // Reached when the setting holds no radii of its own; otherwise the default is not used and its
  // value does not matter.
  check_radius(default_radius, "the default radius");
}

void check_cavity_input(const core::Atoms& atoms, int resolution, const core::CutoffRadiiSetting& radii,
                        double default_radius, bool force) {
  // An empty cell is one domain of the whole grid: nothing to measure, and the
  // marking has no atom distance to stop it.
  computation::require_atoms(atoms, "Cavity calculations");
  check_discretization_input(atoms.volume.get(), resolution);
  check_cutoff_setting(atoms, radii, default_radius);
  check_grid_memory(*atoms.volume, resolution);
  if (force) return;
  double smallest = default_radius;
  if (const double* r = std::get_if<double>(&radii)) smallest = *r;
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) {
    smallest = std::numeric_limits<double>::infinity();
    for (const auto& symbol : atoms.elements_kind) smallest = std::min(smallest, map->at(symbol));
  }
  check_resolution_fineness(*atoms.volume, resolution, smallest);
}

Cavity::Cavity(std::shared_ptr<core::Atoms> atoms_) : atoms(std::move(atoms_)) {}

// The pointer leads into `results`, so do not keep it across a calculate() that replaces them.
const core::Domains* Cavity::domains() const { return results && results->domains ? &*results->domains : nullptr; }
const core::Cavities* Cavity::surface_cavities() const {
  return results && results->surface_cavities ? &*results->surface_cavities : nullptr;
}
const core::Cavities* Cavity::center_cavities() const {
  return results && results->center_cavities ? &*results->center_cavities : nullptr;
}

void Cavity::calculate(const CavityParameters& parameters, util::Progress& progress, StageTimes* times) {
  const auto log = [&](const std::string& text) {
    if (parameters.messenger)
      parameters.messenger(text, util::messages::LEVEL_INFO);
    else
      std::printf("%s\n", text.c_str());
  };
  // Every input is checked before any work.
  check_cavity_input(*atoms, parameters.resolution, parameters.cutoff_radii, parameters.default_cutoff_radius,
                     parameters.force);
  // A stop is honoured before, between and (through `progress`) inside the
  // stages; a cancelled run leaves this object's results as they were.
  progress.check_stop();
  atoms->set_radii(radii_input(parameters.cutoff_radii, parameters.default_cutoff_radius));

  std::shared_ptr<const Discretization> discretization;
  {
    StageTimer timer(times, &StageTimes::discretization);
    progress.step("Discretizing the cell");
    if (parameters.cache_directory) {
      DiscretizationCache cache(*parameters.cache_directory / "discretization_cache.hdf5");
      {
        const auto lock = cache.lock();
        discretization = cache.get_discretization(atoms->volume, parameters.resolution, progress);
      }
    } else {
      discretization =
          std::make_shared<const Discretization>(atoms->volume, parameters.resolution, std::nullopt, progress);
    }
  }
  progress.check_stop();
  auto atom_discretization = std::make_shared<const AtomDiscretization>(*atoms, *discretization, parameters.spheres);
  progress.check_stop();
  DomainCalculation domain_calculation(discretization, atom_discretization, progress, times);
  log("Calculating cavity domains...");
  core::Domains domains = take_domains(domain_calculation);
  progress.check_stop();

  log("Calculating surface-based cavities...");
  // The meshes wait until both cavity grids are freed: at high resolution the
  // grids and the meshes do not fit into memory at once.
  CavityOptions surface_options;
  surface_options.use_surface_points = true;
  surface_options.gyration_tensor_parameters = parameters.gyration_tensor_parameters;
  surface_options.take_domain_grid = true;  // the domain grid is not needed afterwards
  surface_options.release_grid = false;     // handed on to the centre-based calculation
  surface_options.defer_triangles = true;
  surface_options.compact_grid = true;
  CavityCalculation surface(domain_calculation, surface_options, progress, times);
  progress.check_stop();

  log("Calculating center-based cavities...");
  // The domain calculation stands in for the stored domains: same centres, and
  // its nearest-atom distances need not be computed again.
  CavityOptions center_options;
  center_options.use_surface_points = false;
  center_options.gyration_tensor_parameters = parameters.gyration_tensor_parameters;
  center_options.take_atom_distances = true;
  center_options.release_grid = true;
  center_options.spare_grid = &surface.grid3;
  center_options.spare_compact_grid = &surface.compact_grid3;
  center_options.compact_grid = true;
  center_options.defer_triangles = true;
  CavityCalculation center(domain_calculation, center_options, progress, times);
  progress.check_stop();

  // The meshes need none of the grids: the discretization's (1 GiB at 1024)
  // goes before them, as its last holders are these calculations.
  discretization.reset();
  domain_calculation.discretization.reset();
  surface.discretization.reset();
  center.discretization.reset();
  surface.compute_triangles(progress, times);
  progress.check_stop();
  core::Results bundle("", 0, parameters.resolution, atoms, std::move(domains), take_cavities(surface));
  center.compute_triangles(progress, times);
  bundle.center_cavities = take_cavities(center);
  // A stop asked for while the last stage finished still wins.
  progress.check_stop();
  resolution = parameters.resolution;
  cutoff_radii = parameters.cutoff_radii;
  results = std::move(bundle);
}

CavityAnalysis::CavityAnalysis(std::shared_ptr<core::Atoms> atoms_, int resolution_, core::CutoffRadiiSetting radii)
    : atoms(std::move(atoms_)), resolution(resolution_) {
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) {
    cutoff_radii = *map;
  } else if (const double* r = std::get_if<double>(&radii)) {
    // One number is spread over the elements present: 2.8 with Si and O becomes {Si: 2.8, O: 2.8}.
    // The parameter atoms_ has been moved from, so the member is read here.
    cutoff_radii.emplace();
    for (const auto& symbol : atoms->elements_kind) (*cutoff_radii)[symbol] = *r;
  } else {
    std::printf("ERROR: cutoff_radii should be float or dict!\n");
  }
}

void CavityAnalysis::run(util::Progress& progress) {
  // The local object shares the atoms, so their radii change at once, while `cavity` is replaced
  // after calculate() has returned without an error.
  Cavity result(atoms);
  CavityParameters parameters;
  parameters.resolution = resolution;
  if (cutoff_radii) parameters.cutoff_radii = *cutoff_radii;
  parameters.gyration_tensor_parameters = true;
  parameters.cache_directory = cache_directory;
  result.calculate(parameters, progress);
  cavity = std::move(result);
}

}  // namespace vitrel::cavity
