#pragma once
// --frames, --jobs and --cache-dir of the analysis commands, and the one run
// over the frames they share: frames computed N at once (--jobs), shared
// among the ranks under mpirun (frame k on rank k % size), every frame kept
// in the calculation cache so that a later run reuses it, rank 0 reading
// them all back in selection order.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "pipeline/frame_analyses.hpp"
#include "pipeline/session.hpp"
#include "util/progress.hpp"

namespace CLI {
class App;
}

namespace vitrel::cli {

struct FramesOptions {
  std::string frames;  // empty: one frame (--frame)
  int jobs = 1;
  std::string cache_dir;
  bool recalculate = false;
  bool given() const { return !frames.empty(); }
};

void add_frames_options(CLI::App* command, FramesOptions& options);

// The user's cache directory and limit when a configuration exists, else the
// built-in ones; `given` (--cache-dir) wins. A command-line run never creates
// the configuration.
struct CacheSetup {
  std::filesystem::path directory;
  int max_cachefiles = 0;
};
CacheSetup configured_cache(const std::string& given);

// A bar over the frames on standard error, only when it is a terminal. The
// frames' own progress is not shown (several run at once); the object is the
// stop switch of Ctrl+C for all of them.
class FramesBar : public util::Progress {
 public:
  FramesBar();
  ~FramesBar() override;
  void frame_done(std::size_t done, std::size_t total);

 private:
  bool enabled_;
  bool drawn_ = false;
};

struct StructureRequest {
  std::string file, elements;
  std::vector<std::string> bonds;
};

template <typename Record>
struct FrameRecords {
  std::vector<int> frames;       // from 0, in selection order
  std::vector<Record> records;   // one per frame
  std::size_t reused = 0;        // frames this process found stored
};

// The run without its record type: `compute` writes one frame's record. On
// rank 0 (or without MPI) returns the run for reading the frames back; on
// the other ranks nothing. A failure on one rank ends every rank.
std::optional<pipeline::FrameAnalysisRun> run_over_frames(
    const FramesOptions& options, const StructureRequest& structure, const std::string& key,
    const std::function<void(pipeline::FrameAnalysisRun&)>& set_compute, std::size_t* reused);

// The analysis of a stored declaration A (core/analysis_groups.hpp) over the
// selected frames; absent on MPI ranks other than 0.
template <typename A>
std::optional<FrameRecords<typename A::Record>> analyse_frames(
    const FramesOptions& options, const StructureRequest& structure, const std::string& key,
    std::function<typename A::Record(const core::Atoms&, util::Progress&)> compute) {
  std::size_t reused = 0;
  auto run = run_over_frames(
      options, structure, key,
      [&](pipeline::FrameAnalysisRun& r) { pipeline::set_frame_compute<A>(r, std::move(compute)); }, &reused);
  if (!run) return std::nullopt;
  FrameRecords<typename A::Record> out;
  out.frames = run->frames;
  out.records = pipeline::read_frame_records<A>(*run);
  out.reused = reused;
  return out;
}

// Stores the mean and every frame as the group of F (core::StoredPdfFrames,
// ...) in the results file of the session's structure.
template <typename F, typename R>
core::UpdateOutcome save_frames_group(pipeline::Session& session, const FrameRecords<R>& frames, const R& mean) {
  session.analyses.get<F>() = core::FramesGroup<R>{{frames.frames.begin(), frames.frames.end()}, mean, frames.records};
  return session.save<F>();
}

// "  frames 0-9 (10; 3 from the cache)": the line every command prints.
std::string frames_line(const std::vector<int>& frames, std::size_t reused);

}  // namespace vitrel::cli
