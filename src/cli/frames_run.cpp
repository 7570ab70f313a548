/*
 * Runs one analysis over many frames of a structure file, shared among MPI ranks and threads, with
 * results kept in a calculation cache. run_over_frames reads frame 0 first, fills a
 * FrameAnalysisRun with the selection, cache key and frame reader, and lets the caller add the
 * computation before the frames are computed. The ranks then meet in a gather, after which rank 0
 * alone gets the run back. The option, cache and progress helpers supply its settings and its
 * display on stderr.
 */
#include "cli/frames_run.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <tbb/enumerable_thread_specific.h>

#include <fmt/format.h>

#include "cli/batch_ranks.hpp"
#include "cli/commands.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"

namespace vitrel::cli {

// The options are bound by reference, so `options` must live until the command line has been
// parsed.
void add_frames_options(CLI::App* command, FramesOptions& options) {
  command->add_option("--frames", options.frames,
                      "Frames from 0 to average over, e.g. 0,10-20, or all; the per-frame results are written "
                      "too and kept in the calculation cache")
      ->check([](const std::string& text) {
        // CLI11 takes a returned text as the error message and an empty one as success. Just the
        // empty selection is refused here; the frame numbers are worked out in run_over_frames,
        // once the number of frames is known.
        return text.empty() ? std::string("expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not an empty text")
                            : std::string();
      });
  command->add_option("--jobs", options.jobs, "With --frames: frames computed at once in this process (default 1)")
      ->check(CLI::PositiveNumber);
  command->add_option("--cache-dir", options.cache_dir,
                      "With --frames: calculation cache directory (default: the configured cache_dir)");
  command->add_flag("--recalculate", options.recalculate, "With --frames: compute even where frames are stored");
}

// The cache directory is the given path if there is one, else the configured one, else "cache" in
// the configuration directory. The configuration is consulted only if both of its files exist.
CacheSetup configured_cache(const std::string& given) {
  CacheSetup setup;
  const auto dir = config::config_dir();
  // With an error code, a path that cannot be examined counts as not configured instead of
  // throwing.
  std::error_code ec;
  const bool configured = std::filesystem::is_regular_file(dir / "config.cfg", ec) &&
                          std::filesystem::is_regular_file(dir / "config.spec", ec);
  std::string path = configured ? config::config().Path.cache_dir : (dir / "cache").string();
  if (configured) setup.max_cachefiles = config::config().Computation.max_cachefiles;
  if (!given.empty()) path = given;
  // No shell expands a path from the configuration, so a leading "~" is replaced here: "~/c" with
  // HOME=/home/u becomes "/home/u/c".
  if (!path.empty() && path[0] == '~') {
    const char* home = std::getenv("HOME");
    path = std::string(home ? home : "") + path.substr(1);
  }
  setup.directory = path;
  return setup;
}

// Draws only when stderr is a terminal, so redirected output is not filled with carriage returns.
FramesBar::FramesBar() : enabled_(isatty(fileno(stderr)) != 0) {}

FramesBar::~FramesBar() {
  if (enabled_ && drawn_) fmt::print(stderr, "\r{:<60}\r", "");
}

void FramesBar::frame_done(std::size_t done, std::size_t total) {
  // A total of zero would divide by zero below.
  if (!enabled_ || total == 0) return;
  constexpr std::size_t width = 30;
  // Integer division rounds down: 7 of 20 frames give 30 * 7 / 20 = 10 marks, 20 dots and 35%.
  const std::size_t filled = width * done / total;
  fmt::print(stderr, "\rframes {}/{} [{}{}] {:3d}%", done, total, std::string(filled, '#'),
             std::string(width - filled, '.'), static_cast<int>(100 * done / total));
  std::fflush(stderr);
  drawn_ = true;
}

std::optional<pipeline::FrameAnalysisRun> run_over_frames(
    const FramesOptions& options, const StructureRequest& structure, const std::string& key,
    const std::function<void(pipeline::FrameAnalysisRun&)>& set_compute, std::size_t* reused) {
  BatchRanks ranks;
  try {
    // The first frame is read here, before any work: a file that cannot be
    // read, or a type without element, fails once and at once.
    LoadedStructure first = load_structure(structure.file, 0, structure.elements, structure.bonds);
    const int num_frames = first.reader->info().num_frames.value_or(1);

    pipeline::FrameAnalysisRun run;
    run.input = first.reader->path;
    run.frames = pipeline::select_frames(options.frames, num_frames);
    std::string bond_text;
    for (const auto& b : structure.bonds) bond_text += b + ";";
    // Whatever changes a frame's result goes into the key, so frames stored under other elements,
    // bonds or cutoff are not taken for these.
    run.key = fmt::format("{}\nelements {}\nbonds {}\ncutoff {}", key, structure.elements, bond_text,
                          configured_cutoff_radius());
    const CacheSetup cache = configured_cache(options.cache_dir);
    run.cache_dir = cache.directory;
    run.jobs = options.jobs;
    run.recalculate = options.recalculate;
    const auto rank = static_cast<std::size_t>(ranks.rank()), size = static_cast<std::size_t>(ranks.size());
    // Deals the items out in turn: with 3 ranks, item 7 goes to rank 7 % 3 = 1. No item is taken
    // by two ranks.
    run.takes = [rank, size](std::size_t item) { return item % size == rank; };
    // The first reading above remembered the symbols; the frames, read from
    // several threads and ranks, leave the element file alone. Each thread
    // keeps its reader: a trajectory's frame index is built once per thread,
    // not once per frame.
    auto readers = std::make_shared<tbb::enumerable_thread_specific<std::unique_ptr<core::io::InputFile>>>();
    // Captured by value, because the function is stored in `run`, which is returned to the caller.
    run.read_atoms = [structure, readers](int frame) {
      auto& reader = readers->local();
      if (!reader) reader = core::File::open(structure.file);
      return load_frame(*reader, frame, structure.elements, structure.bonds);
    };
    set_compute(run);

    FramesBar bar;
    run.progress = &bar;
    if (ranks.rank() == 0) run.on_frame = [&bar](std::size_t done, std::size_t total) { bar.frame_done(done, total); };
    {
      StopOnInterrupt interruptible(bar);
      *reused = pipeline::compute_frames(run);
    }
    // `bar` is local while `run` is returned, so both links to it are cleared before it is
    // destroyed.
    run.on_frame = nullptr;
    run.progress = nullptr;
    // Every rank's frames are in the cache once rank 0 has its count.
    const auto counts = ranks.gather(std::to_string(*reused));
    if (ranks.rank() != 0) return std::nullopt;
    *reused = 0;
    for (const auto& count : counts) *reused += std::stoul(count);
    return run;
  } catch (const std::exception& e) {
    // A single process can let the exception travel on. With several ranks, one leaving alone
    // would keep the others waiting in the gather, so it prints its message and ends them all,
    // with a separate exit code for an interrupt.
    if (ranks.size() == 1) throw;
    std::fflush(stdout);
    fmt::print(stderr, "rank {}: {}\n", ranks.rank(), e.what());
    std::fflush(stderr);
    ranks.abort(dynamic_cast<const util::Cancelled*>(&e) ? interrupted_exit_code : 1);
  }
}

// Joins consecutive frame numbers into ranges: 0, 1, 2, 5 with one reused gives "Frames 0-2,5 (4
// frames, 1 from the calculation cache)".
std::string frames_line(const std::vector<int>& frames, std::size_t reused) {
  std::string ranges;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    if (!ranges.empty()) ranges += ",";
    ranges += j == i ? fmt::format("{}", frames[i]) : fmt::format("{}-{}", frames[i], frames[j]);
    // `j` is the last frame of the current range, so the next range starts just after it.
    i = j + 1;
  }
  return fmt::format("Frames {} ({} frame{}, {} from the calculation cache)", ranges, frames.size(),
                     frames.size() == 1 ? "" : "s", reused);
}

}  // namespace vitrel::cli
