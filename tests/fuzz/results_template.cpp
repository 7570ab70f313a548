/*
 * Writes one HDF5 file in the scratch directory, reads its bytes into memory and deletes it, so
 * later callers need no file. Whichever public function is called first triggers the build, and
 * both then return references into the same static object. The build order matters: the results
 * file is created first, the stored analyses and frame-wise groups are added to it, and only then
 * are member names and bytes read, so both describe the finished file.
 */
#include "results_template.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>

#include "core/analysis_groups.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/io/result_info.hpp"
#include "core/results_file.hpp"
#include "fuzz_support.hpp"

namespace vitrel::fuzz {

namespace {

// Si and O alternating on a hexagon of side 1.6 A: one six-membered ring.
std::shared_ptr<core::Atoms> ring_structure() {
  core::Positions positions(6, 3);
  std::vector<std::string> elements;
  for (int k = 0; k < 6; ++k) {
    const double angle = k * std::numbers::pi / 3;
    // A regular hexagon's side equals its centre-to-corner distance: corner 0 is (1.6, 0), corner
    // 1 about (0.8, 1.386), and they lie 1.6 apart.
    positions.row(k) << 1.6 * std::cos(angle), 1.6 * std::sin(angle), 0.0;
    elements.push_back(k % 2 == 0 ? "Si" : "O");
  }
  auto atoms = std::make_shared<core::Atoms>(positions, core::RadiiInput{}, elements, "CUB 10.0");
  atoms->original_file_data.emplace("ring.xyz", std::string("6\nCUB 10.0\nSi 1.6 0 0\n"));
  return atoms;
}

// A constant instead of the clock, so the stored calculation times are equal in every run.
util::DateTime fixed_time() { return util::DateTime{2024, 1, 2, 3, 4, 5, 250000}; }

// `atoms/frame0`, `results/frame0/resolution64` and `info` as the calculation cache keeps them.
void write_frame_wise_groups(const std::filesystem::path& path, const std::shared_ptr<core::Atoms>& atoms) {
  core::io::HDF5File frames(path.string(), std::string("ring.xyz"));
  auto cavities = core::StoredCavities::example(*atoms);
  frames.writeresults(core::Results(path.string(), 0, 64, atoms, std::move(cavities.domains),
                                    std::move(cavities.surface_cavities), std::move(cavities.center_cavities)));
  // The keys below must match the results just written: frame 0 at resolution 64.
  core::io::ResultInfo info;
  info.num_frames = 1;
  info.volumestr = "CUB 10.0";
  info.sourcefilepath = "ring.xyz";
  info[64].domains.set(0, fixed_time());
  info[64].surface_cavities.set(0, fixed_time());
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
  auto group = file.root().require_group("info");
  info.tohdf(group);
  file.close();
}

struct Template {
  std::string bytes;
  std::map<std::string, std::vector<std::string>> members;  // of the analysis groups
};

Template build_template() {
  const auto path = scratch_dir() / "template.hdf5";
  const auto atoms = ring_structure();
  // Every stored analysis of the table, each as its example for these atoms.
  core::create_results_file(path, *atoms);
  core::StoredAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    core::save_analysis<A>(path, *atoms, A::example(*atoms));
  });
  write_frame_wise_groups(path, atoms);

  Template result;
  {
    // The inner block ends this file object before the raw bytes are read and the file is removed.
    const auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
    core::RecordAnalyses::for_each([&](auto a) {
      using A = typename decltype(a)::type;
      result.members[A::name] = file.root().open_group(A::name).members();
    });
  }
  std::ifstream in(path, std::ios::binary);
  result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return result;
}

const Template& built() {
  // A function-local static is initialised once, even with several threads; if the build throws,
  // the next call tries again.
  static const Template once = build_template();
  return once;
}

}  // namespace

const std::string& results_template() { return built().bytes; }

// at() throws std::out_of_range for a group that is not in RecordAnalyses.
const std::vector<std::string>& analysis_group_members(const std::string& group) {
  return built().members.at(group);
}

}  // namespace vitrel::fuzz
