#pragma once
// One analysis over the frames of a trajectory: each frame is computed once,
// kept in its own small HDF5 file in the calculation cache (so a stopped or
// killed run resumes with the frames it stored, and MPI ranks hand their
// frames to rank 0 through the same files), and the per-frame records are
// averaged frame by frame with equal weight.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "core/hdf5.hpp"
#include "util/progress.hpp"

namespace vitrel::pipeline {

// "all" -> every frame of a file of `num_frames`; "0,3-5" -> {0, 3, 4, 5} (from 0,
// in the order given, each frame below `num_frames`). ValueError naming the
// rule otherwise.
std::vector<int> select_frames(const std::string& text, int num_frames);
// The same without a frame count: "all" -> {-1}.
std::vector<int> parse_frame_list(const std::string& text);

struct FrameAnalysisRun {
  std::string input;             // the structure file
  std::vector<int> frames;       // the selection, in output order
  // The analysis and every parameter that changes its result, as text: part
  // of the cache name, so other parameters never reuse a frame.
  std::string key;
  std::filesystem::path cache_dir;
  int jobs = 1;                  // frames computed at once in this process
  bool recalculate = false;      // compute even where a frame is stored
  std::function<bool(std::size_t)> takes;  // item -> this process computes it (all when empty)
  std::function<core::Atoms(int frame)> read_atoms;  // called from several threads with --jobs
  std::function<void(const core::Atoms&, core::h5::Group& out, util::Progress&)> compute;  // writes the record
  // Throws when a stored record does not read back (damaged file): that frame is computed again.
  std::function<void(const core::h5::Group&)> check;
  util::Progress* progress = nullptr;  // the stop switch; frames report no progress of their own
  std::function<void(std::size_t done, std::size_t total)> on_frame;
};

// The cache file of one frame: SHA-256 of the input's absolute path, its size
// and modification time, the key and the frame.
std::filesystem::path frame_result_file(const FrameAnalysisRun& run, int frame);

// Computes the frames this process takes that are not stored yet and stores
// each (written beside, then renamed: a killed run leaves no partial file).
// Returns how many of its frames came from the cache.
std::size_t compute_frames(const FrameAnalysisRun& run);

// Reads every frame's stored group; `read` gets the group and the frame's
// position in the selection. FileError naming the cache file when one is missing.
void read_frames(const FrameAnalysisRun& run, const std::function<void(const core::h5::Group&, std::size_t)>& read);

// Equal-weight means over frames. Frames must share elements and pairs; the
// r axis is cut to the shortest frame's (cells that differ give different
// half-box ranges), the Q axis must match. ValueError otherwise.
core::PdfGroup average_pdf(const std::vector<core::PdfGroup>& frames);
// Counts become mean counts per frame; coordination numbers and element rows
// are the union over frames (absent ones count 0).
core::CoordinationNumberGroup average_coordination(const std::vector<core::CoordinationNumberGroup>& frames);
// Bin angles must match; trios are the union over frames.
core::BondAngleGroup average_bond_angles(const std::vector<core::BondAngleGroup>& frames);

// The typed glue for one stored declaration (core/analysis_groups.hpp): the
// record is written and read with the declaration's own write and read.
template <typename A>
void set_frame_compute(FrameAnalysisRun& run,
                       std::function<typename A::Record(const core::Atoms&, util::Progress&)> compute) {
  run.compute = [compute = std::move(compute)](const core::Atoms& atoms, core::h5::Group& out, util::Progress& progress) {
    A::write(out, compute(atoms, progress));
  };
  run.check = [](const core::h5::Group& group) { (void)A::read(group); };
}

template <typename A>
std::vector<typename A::Record> read_frame_records(const FrameAnalysisRun& run) {
  std::vector<typename A::Record> records(run.frames.size());
  read_frames(run, [&](const core::h5::Group& group, std::size_t k) { records[k] = A::read(group); });
  return records;
}

}  // namespace vitrel::pipeline
