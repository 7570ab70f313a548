// The pore analysis of the bundled a-SiO2 sample (Si 0.4 A, O 1.35 A, probe
// 0.5 A unless given) at the given resolutions: seconds per stage, total and
// peak memory. Pin it for comparable figures: taskset -c 0,1 pores_bench.
//
//   pores_bench [structure.xyz] [probe] [resolution ...]
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "computation/cavity/pores.hpp"

namespace {

using vitrel::bench::seconds_since;

// Wall-clock seconds of every step the analysis announces.
class StageClock : public vitrel::util::Progress {
 public:
  // Each announcement ends the stage before it, so a stage's time runs from its own step() call to
  // the next one.
  void step(const std::string& text) override {
    close();
    name_ = text;
    start_ = std::chrono::steady_clock::now();
  }
  // An empty name means that no stage is open: the first step() therefore stores nothing, and a
  // repeated close() adds no second entry. The last stage has no following step(), so the caller
  // has to close it.
  void close() {
    if (!name_.empty()) stages.emplace_back(name_, seconds_since(start_));
    name_.clear();
  }
  // Kept in the order of the announcements; a text announced twice gets two entries.
  std::vector<std::pair<std::string, double>> stages;

 private:
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "data/structures/a-SiO2_8268_mbuild.xyz";
  const double probe = argc > 2 ? std::stod(argv[2]) : 0.5;
  std::vector<int> resolutions;
  // Resolutions start at the third argument, so path and probe must be given before them. "x.xyz
  // 0.5 64" runs 64 alone, without the default pair.
  for (int k = 3; k < argc; ++k) resolutions.push_back(std::stoi(argv[k]));
  if (resolutions.empty()) resolutions = {128, 256};

  const auto xyz = vitrel::bench::read_xyz(path);
  vitrel::core::Positions positions(static_cast<Eigen::Index>(xyz.positions.size()), 3);
  for (std::size_t i = 0; i < xyz.positions.size(); ++i)
    positions.row(static_cast<Eigen::Index>(i)) = xyz.positions[i].transpose();
  const vitrel::core::Atoms atoms(positions, std::monostate{}, xyz.elements, xyz.cell);
  fmt::print("{}: {} atoms, probe {} A\n", path, atoms.number, probe);
  for (const int resolution : resolutions) {
    vitrel::cavity::PoreSettings settings;
    settings.probe_radius = probe;
    settings.resolution = resolution;
    settings.radii = std::map<std::string, double>{{"Si", 0.4}, {"O", 1.35}};
    // A new clock for each resolution keeps the stages of one run out of the next one's list.
    StageClock clock;
    const auto start = std::chrono::steady_clock::now();
    const auto result = vitrel::cavity::pore_analysis(atoms, settings, clock);
    // Also covers time before the first announcement, which belongs to no stage, so the stages can
    // add up to less than this.
    const double total = seconds_since(start);
    clock.close();
    // The peak is the whole process's and does not fall between runs, so a smaller resolution
    // given after a larger one still shows the larger one's peak.
    fmt::print("resolution {} (grid {} x {} x {}): {:.2f} s, peak {} MiB\n", resolution, result.grid[0],
               result.grid[1], result.grid[2], total, vitrel::bench::peak_rss_mib());
    for (const auto& [name, seconds] : clock.stages) fmt::print("  {:<28} {:7.2f} s\n", name, seconds);
    fmt::print("  accessible {:.1f} A^3, isolated {:.1f} A^3, occupiable {:.1f} A^3, ASA {:.1f} A^2, Di {:.3f} A, "
               "Df {:.3f} A\n",
               result.accessible_volume, result.non_accessible_volume, result.probe_occupiable_volume,
               result.accessible_surface_area, result.largest_included_sphere, result.largest_free_sphere);
  }
}
