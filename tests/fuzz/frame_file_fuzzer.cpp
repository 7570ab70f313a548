// Fuzz target: the frame-wise store (calculation cache, batch export) on valid
// HDF5 files with hostile content (results_decoder.hpp; its template holds
// the frame-wise info, atoms and results groups): what `vitrel-cli results`
// reads of such a file (every recorded frame, digests and value checks),
// then a batch storing a new frame into it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/atoms.hpp"
#include "core/results.hpp"
#include "fuzz_support.hpp"
#include "pipeline/frame_store.hpp"
#include "results_decoder.hpp"

namespace {

namespace core = vitrel::core;
namespace pipeline = vitrel::pipeline;
using vitrel::fuzz::expect_errors;

core::Results new_frame(int frame) {
  core::Positions positions(2, 3);
  positions << 0, 0, 0, 1.6, 0, 0;
  auto atoms = std::make_shared<core::Atoms>(positions, 2.8, std::vector<std::string>{"Si", "O"}, "CUB 10.0");
  core::Results results("/fuzz/source.xyz", frame, 32, atoms);
  core::Domains domains;
  domains.number = 1;
  domains.volumes = {5.0};
  domains.surface_areas = {10.0};
  domains.triangles = {core::TriangleMesh{}};
  domains.centers = {{{1, 2, 3}}};
  results.domains = domains;
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::clear_scratch();
  const vitrel::fuzz::ResourceGuard guard;
  {
    const auto path = (vitrel::fuzz::scratch_dir() / "cache.hdf5").string();
    vitrel::fuzz::decode_results_file(vitrel::fuzz::as_text(data, size), path);
    int frames = 1;
    expect_errors([&] {
      (void)pipeline::is_frame_file(path);
      const auto contents = pipeline::read_frame_file(path);
      frames = std::max(1, std::min(contents.info.num_frames.value_or(1), 1000));
      for (const auto& frame : contents.frames) (void)frame.problem.size();
    });
    // A stored frame must read back whatever the file held before.
    const int frame = frames - 1;
    expect_errors([&] { pipeline::append_frame_results(path, "/fuzz/source.xyz", frames, new_frame(frame)); });
    expect_errors([&] {
      const auto back = pipeline::read_frame_results(path, "/fuzz/source.xyz", frame, 32);
      if (!back || !back->domains || back->domains->volumes != std::vector<double>{5.0}) __builtin_trap();
    });
  }
  guard.check();
  return 0;
}
