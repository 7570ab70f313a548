#pragma once
// An analysis of the shown structure over every frame of its trajectory, as
// the desktop asks for it: the frames are read as the shown one was (element
// file, configured cutoff radius, the shown frame's bond table), each is
// computed once and kept in the calculation cache (pipeline/frame_analyses),
// and the records are averaged with equal weight. The result is stored as
// the analysis' frames group in the results file of frame 0, as
// `vitrel-cli ... --frames all --save` stores it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "pipeline/frame_analyses.hpp"
#include "pipeline/session.hpp"
#include "util/progress.hpp"

namespace vitrel::pipeline {

struct TrajectoryRequest {
  std::filesystem::path cache_dir;
  double default_cutoff_radius = 0;
  int jobs = 1;
};

// Computes every frame not yet in the cache (frames reported on `progress`
// as percent); returns the run to read them back and sets `reused`.
// ValueError when the session has no structure file of several frames.
FrameAnalysisRun run_over_all_frames(const Session& shown, const std::string& key, const TrajectoryRequest& request,
                                     const std::function<void(FrameAnalysisRun&)>& set_compute,
                                     util::Progress& progress, std::size_t& reused);

template <typename A>
struct TrajectoryAverage {
  core::FramesGroup<typename A::Record> group;  // the frames, their mean and each frame
  std::size_t reused = 0;                       // frames found in the cache
};

// A: the one-frame declaration (core::StoredPdf, ...); `average` makes the
// mean of the per-frame records.
template <typename A>
TrajectoryAverage<A> average_over_all_frames(
    const Session& shown, const std::string& key, const TrajectoryRequest& request,
    std::function<typename A::Record(const core::Atoms&, util::Progress&)> compute,
    const std::function<typename A::Record(const std::vector<typename A::Record>&)>& average,
    util::Progress& progress) {
  TrajectoryAverage<A> out;
  const FrameAnalysisRun run = run_over_all_frames(
      shown, key, request, [&](FrameAnalysisRun& r) { set_frame_compute<A>(r, std::move(compute)); }, progress,
      out.reused);
  out.group.frames.assign(run.frames.begin(), run.frames.end());
  out.group.per_frame = read_frame_records<A>(run);
  out.group.mean = average(out.group.per_frame);
  return out;
}

// Stores `group` as the frames group F (core::StoredPdfFrames, ...) in the
// results file of frame 0 of the shown structure's file; frame 0 is read
// again when another frame is shown.
template <typename F>
core::UpdateOutcome save_over_all_frames(const Session& shown, const typename F::Record& group,
                                         const TrajectoryRequest& request);

// The session of frame 0 that save_over_all_frames writes through.
void first_frame_session(const Session& shown, const TrajectoryRequest& request, Session& first);

template <typename F>
core::UpdateOutcome save_over_all_frames(const Session& shown, const typename F::Record& group,
                                         const TrajectoryRequest& request) {
  Session first;
  first_frame_session(shown, request, first);
  first.analyses.get<F>() = group;
  return first.save<F>();
}

}  // namespace vitrel::pipeline
