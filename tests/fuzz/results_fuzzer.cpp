// Fuzz target: the results file readers on valid HDF5 files with hostile
// content (see results_decoder.hpp): the results file with its rings and
// cavity records, the four analysis groups, and the frame-wise file of the
// calculation cache; then what the program does with what they return.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "computation/pdf_export.hpp"
#include "computation/pdf_plot.hpp"
#include "computation/ring_analysis.hpp"
#include "computation/ring_storage.hpp"
#include "core/analysis_groups.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/results_file.hpp"
#include "fuzz_support.hpp"
#include "results_decoder.hpp"

namespace {

namespace core = vitrel::core;
namespace computation = vitrel::computation;
using vitrel::fuzz::expect_errors;

double sum_table(const core::Table& table) {
  double sum = 0;
  for (std::size_t r = 0; r < table.rows; ++r)
    for (std::size_t c = 0; c < table.columns; ++c) sum += table(r, c);
  return sum;
}

// The ring list browser and histogram: validated rings with their shape measures.
void use_rings(const std::filesystem::path& path, core::Atoms& atoms) {
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  for (const auto type : {computation::RingType::GUTTMAN, computation::RingType::KING, computation::RingType::PRIMITIVE})
    expect_errors([&] {
      auto rings = computation::read_rings(file.root(), type, atoms);
      if (!rings) return;
      for (auto& ring : *rings) {
        (void)ring.to_string();
        expect_errors([&] { (void)ring.close(); });
        expect_errors([&] { (void)ring.over_boundary(); });
        expect_errors([&] { (void)ring.roundness(); });
        expect_errors([&] { (void)ring.roughness(); });
      }
      (void)computation::calculate_ring_stats(*rings);
    });
}

// The cavity list and its text exports.
void use_cavity_record(const core::CavitiesBase& record, const char* name) {
  for (const auto& mesh : record.triangles) (void)mesh.triangle_count();
  const auto pattern = (vitrel::fuzz::scratch_dir() / (std::string(name) + "_{property}.txt")).string();
  expect_errors([&] { (void)record.totxt(pattern); });
}

void read_results_file(const std::filesystem::path& path) {
  core::ResultsFile results(path, core::ResultsFile::Mode::Read);
  expect_errors([&] { (void)results.description(); });
  if (results.atoms) {
    vitrel::fuzz::exercise_atoms(*results.atoms);
    expect_errors([&] { use_rings(path, *results.atoms); });
  }
  if (results.domains) use_cavity_record(*results.domains, "domains");
  if (results.surface_cavities) use_cavity_record(*results.surface_cavities, "surface");
  if (results.center_cavities) use_cavity_record(*results.center_cavities, "center");

  // The PDF page: every view and the data export, legends from the structure's pairs.
  expect_errors([&] {
    const auto pdf = core::load_pdf(path);
    if (!pdf) return;
    const auto pairs = computation::pdf_pair_names(results.atoms ? results.atoms->symbols : std::vector<std::string>{});
    for (const auto& name : computation::pdf_plot_names())
      expect_errors([&] { (void)computation::pdf_plot(*pdf, name, pairs); });
    (void)computation::pdf_q_text(*pdf, pairs, "case");
    (void)computation::pdf_r_text(*pdf, pairs, "case");
  });
  // The coordination, bond-angle and tetrahedra pages read their tables whole.
  expect_errors([&] {
    if (const auto cn = core::load_coordination_number(path)) (void)sum_table(cn->list_counts);
  });
  expect_errors([&] {
    if (const auto ba = core::load_bond_angle(path)) (void)sum_table(ba->ncth);
  });
  expect_errors([&] { (void)core::load_tetrahedra(path); });
}

// The calculation cache's view of the same file: info, frames and their results.
void read_frame_wise_file(const std::filesystem::path& path) {
  core::io::HDF5File file(path.string());
  auto& info = file.result_info();
  const int frames = info.num_frames.value_or(0);
  std::vector<int> wanted = {0};  // frame 0 even when none is recorded: it must be refused
  if (frames > 1) wanted.push_back(frames - 1);
  for (const int frame : wanted) {
    expect_errors([&] {
      core::Atoms atoms = file.getatoms(frame);
      vitrel::fuzz::exercise_atoms(atoms);
    });
    for (const int resolution : info.resolutions()) {
      expect_errors([&] { (void)info[resolution].domains.prettystrings(); });
      expect_errors([&] {
        if (auto results = file.getresults(frame, resolution)) (void)results->description();
      });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::clear_scratch();
  const vitrel::fuzz::ResourceGuard guard;
  {
    const auto path = vitrel::fuzz::scratch_dir() / "case.hdf5";
    vitrel::fuzz::decode_results_file(vitrel::fuzz::as_text(data, size), path);
    expect_errors([&] { read_results_file(path); });
    expect_errors([&] { read_frame_wise_file(path); });
  }
  guard.check();
  return 0;
}
