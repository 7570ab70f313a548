#pragma once
// The one-call cavity computation for one structure frame: domains,
// surface-based and centre-based cavities, kept as a Results bundle.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "computation/cavity/stage_times.hpp"
#include "core/atoms.hpp"
#include "core/results.hpp"
#include "core/results_file.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// Receives the progress log lines (text, logging level); absent: standard output.
using Messenger = std::function<void(const std::string& text, int level)>;

struct CavityParameters {
  int resolution = 64;
  // Absent (every atom gets `default_cutoff_radius`), one radius, or per element.
  core::CutoffRadiiSetting cutoff_radii;
  bool gyration_tensor_parameters = false;
  // Exact spheres by default: free volumes then converge with the resolution
  // (the grid mode's rounded radii make them jump from one resolution to the next).
  core::Spheres spheres = core::Spheres::exact;
  // The configuration's standard cutoff radius, passed in by the caller.
  double default_cutoff_radius = 2.8;
  // Directory of "discretization_cache.hdf5" (not created when missing);
  // absent: no cache.
  std::optional<std::filesystem::path> cache_directory = std::filesystem::path("cache");
  Messenger messenger;
  // Go ahead at a resolution finer than the cutoff radii need (refused otherwise).
  bool force = false;
};

// Throws core::ValueError (core::KeyError for an element without a radius)
// when the radii cannot be used: every radius must be a positive finite number.
void check_cutoff_setting(const core::Atoms& atoms, const core::CutoffRadiiSetting& radii, double default_radius);

// Every refusal before a cavity calculation allocates anything: atoms, cell and
// resolution, radii, the grids' memory against what is available and, unless
// `force`, a resolution far finer than the radii need (core::ValueError).
void check_cavity_input(const core::Atoms& atoms, int resolution, const core::CutoffRadiiSetting& radii,
                        double default_radius, bool force);

class Cavity {
 public:
  explicit Cavity(std::shared_ptr<core::Atoms> atoms);

  std::shared_ptr<core::Atoms> atoms;
  std::optional<core::Results> results;  // of the last calculation that finished
  std::optional<int> resolution;
  core::CutoffRadiiSetting cutoff_radii;

  // Views of the records of `results` (null while there are none).
  const core::Domains* domains() const;
  const core::Cavities* surface_cavities() const;
  const core::Cavities* center_cavities() const;

  // Sets the atoms' cutoff radii, then computes everything. On any error (or
  // when stopped) `results` keeps its previous value.
  void calculate(const CavityParameters& parameters, util::Progress& progress = util::no_progress(),
                 StageTimes* times = nullptr);
};

// The library's cavity analysis: resolution 128, radius 2.8 for every element by
// default, gyration parameters always on.
class CavityAnalysis {
 public:
  CavityAnalysis(std::shared_ptr<core::Atoms> atoms, int resolution = 128, core::CutoffRadiiSetting cutoff_radii = 2.8);

  std::shared_ptr<core::Atoms> atoms;
  int resolution;
  std::optional<std::map<std::string, double>> cutoff_radii;
  std::optional<Cavity> cavity;
  std::optional<std::filesystem::path> cache_directory = std::filesystem::path("cache");

  void run(util::Progress& progress = util::no_progress());
};

}  // namespace vitrel::cavity
