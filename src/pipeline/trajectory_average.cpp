/*
 * Runs one analysis over every frame of the shown structure's file and prepares the frame 0
 * session its result is saved through. run_over_all_frames builds a FrameAnalysisRun, lets the
 * caller's set_compute complete it and hands it to compute_frames. The run is returned for reading
 * the records back, so what its read_atoms needs is captured by value.
 */
#include "pipeline/trajectory_average.hpp"

#include <memory>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/input_file.hpp"
#include "pipeline/bond_table.hpp"
#include "pipeline/structure_input.hpp"

namespace vitrel::pipeline {

namespace {

// The frames are read without questions: the shown frame's reading left the
// element file a cfg or LAMMPS file needs (or the user must save it first).
core::Atoms read_like_shown(core::io::InputFile& reader, int frame, const core::Atoms* shown,
                            double default_cutoff_radius) {
  // No symbols and no ask_elements are set, so a file whose types stay unnamed ends in a FileError
  // instead of a dialog.
  StructureOptions options(default_cutoff_radius);
  core::Atoms atoms = read_structure(reader, frame, options);
  if (shown && shown->bond_lengths) {
    core::BondLengthMap lengths;
    for (const auto& b : shown->bond_lengths->entries) lengths[{b.first, b.second}] = b.length;
    apply_bond_lengths(atoms, lengths);
  }
  return atoms;
}

// Writes the bond table as text for the run's key, for example "Si-O=1.9;" for one entry; empty
// without a table. Entries keep the table's order.
std::string bond_key(const core::Atoms* atoms) {
  std::string text;
  if (atoms && atoms->bond_lengths)
    for (const auto& b : atoms->bond_lengths->entries) text += fmt::format("{}-{}={};", b.first, b.second, b.length);
  return text;
}

}  // namespace

FrameAnalysisRun run_over_all_frames(const Session& shown, const std::string& key, const TrajectoryRequest& request,
                                     const std::function<void(FrameAnalysisRun&)>& set_compute,
                                     util::Progress& progress, std::size_t& reused) {
  // An absent frame count is taken as 0 and refused like a single frame.
  if (!shown.filepath || shown.frame.value_or(0) < 2)
    throw core::ValueError("Averaging over frames needs a structure file of several frames.");
  const std::string path = *shown.filepath;
  const core::Atoms* shown_atoms = shown.atoms.get();
  FrameAnalysisRun run;
  run.input = path;
  for (int f = 0; f < *shown.frame; ++f) run.frames.push_back(f);
  // The bond table and the cutoff radius shape the atoms of every frame, so both belong in the key
  // beside the caller's own; otherwise runs with different bonds would share one key.
  run.key = fmt::format("{}\nbonds {}\ncutoff {}", key, bond_key(shown_atoms), request.default_cutoff_radius);
  run.cache_dir = request.cache_dir;
  run.jobs = request.jobs;
  // One reader per thread: a trajectory's frame index is built once per thread.
  auto readers = std::make_shared<tbb::enumerable_thread_specific<std::unique_ptr<core::io::InputFile>>>();
  // A copy, so the returned run does not depend on the session's atoms staying unchanged.
  auto bonds = shown_atoms ? std::make_shared<core::Atoms>(*shown_atoms) : nullptr;
  const double cutoff = request.default_cutoff_radius;
  run.read_atoms = [path, readers, bonds, cutoff](int frame) {
    auto& reader = readers->local();
    if (!reader) reader = core::File::open(path);
    return read_like_shown(*reader, frame, bonds.get(), cutoff);
  };
  set_compute(run);
  run.progress = &progress;
  progress.step(fmt::format("Computing {} frames", run.frames.size()));
  run.on_frame = [&progress](std::size_t done, std::size_t total) { progress.report_count(done, total); };
  reused = compute_frames(run);
  // The progress object belongs to the caller and may end before the run does, so both references
  // to it are dropped.
  run.progress = nullptr;
  run.on_frame = nullptr;
  return run;
}

void first_frame_session(const Session& shown, const TrajectoryRequest& request, Session& first) {
  if (!shown.filepath) throw core::ValueError("No structure file to save the frames group with.");
  first.filepath = shown.filepath;
  first.results_dir = shown.results_dir;
  first.frame = shown.frame;
  first.frame_index = 0;
  // When frame 0 is the shown one, its atoms are shared and the file is not opened again.
  if (shown.frame_index == 0 && shown.atoms) {
    first.atoms = shown.atoms;
    return;
  }
  auto reader = core::File::open(*shown.filepath);
  first.atoms = std::make_shared<core::Atoms>(read_like_shown(*reader, 0, nullptr, request.default_cutoff_radius));
}

}  // namespace vitrel::pipeline
