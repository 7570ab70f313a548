// vitrel-cli batch FILE...: the cavity calculation driver over many files and
// frames, with a progress bar over frames. --jobs N computes N frames at once;
// under mpirun the frames are shared among the ranks and rank 0 prints the
// summary. Results are kept in the calculation cache (or in the HDF5 export),
// so a run that was stopped or killed resumes with the frames it had stored.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/batch_ranks.hpp"
#include "cli/report.hpp"
#include "cli/commands.hpp"
#include "cli/frames_run.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "pipeline/calculation.hpp"
#include "util/logger.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// Raw option values. --spheres is restricted by the parser, while the ranges of `jobs` and
// `resolution` are checked in run_batch(). An empty string means the option was not given.
struct BatchCommandOptions {
  std::vector<std::string> files;
  std::string frames = "all", cutoff, export_dir, cache_dir;
  int resolution = 64;
  int jobs = 1;
  bool surface = false, center = false, gyration = false, recalculate = false;
  std::string spheres = "exact";
  bool export_text = false, export_hdf5 = false;
};

// For 3 domains of 12.5 A^3 in a cell of 1000 A^3 this gives "3 domains (12.5000 A^3, 1.2500%)".
// Without a positive cell volume the percentage is left out, which also avoids dividing by zero.
std::string kind_text(int number, double volume, double cell, const char* name) {
  std::string text = fmt::format("{} {} ({:.4f} A^3", number, name, volume);
  if (cell > 0) text += fmt::format(", {:.4f}%", 100 * volume / cell);
  return text + ")";
}

// A kind's numbers for the document: volume and share of the cell as the text shows them.
Json kind_json(int number, double volume, double cell) {
  Json entry{{"number", number}, {"volume_A3", volume}};
  // Null rather than a missing key, so the entry has the same shape whether or not the cell volume
  // is known.
  entry["percent_of_cell"] = cell > 0 ? Json(100 * volume / cell) : Json(nullptr);
  return entry;
}

// Prints one line per frame and a closing total, and puts the same numbers into the JSON document.
// A negative count marks a kind that has no result for the frame and is skipped; a count of 0 is a
// result and is shown.
void print_summary(const std::vector<pipeline::FrameSummary>& summaries, double seconds) {
  std::size_t reused = 0;
  Json frames = Json::array();
  for (const auto& s : summaries) {
    std::vector<std::string> parts;
    Json entry{{"file", s.file}, {"frame", s.frame}};
    if (s.domains >= 0) {
      parts.push_back(kind_text(s.domains, s.domain_volume, s.cell_volume, "domains"));
      entry["domains"] = kind_json(s.domains, s.domain_volume, s.cell_volume);
    }
    if (s.surface_cavities >= 0) {
      parts.push_back(kind_text(s.surface_cavities, s.surface_volume, s.cell_volume, "surface-based cavities"));
      entry["surface_cavities"] = kind_json(s.surface_cavities, s.surface_volume, s.cell_volume);
    }
    if (s.center_cavities >= 0) {
      parts.push_back(kind_text(s.center_cavities, s.center_volume, s.cell_volume, "center-based cavities"));
      entry["center_cavities"] = kind_json(s.center_cavities, s.center_volume, s.cell_volume);
    }
    // The text line mentions critical domains when there are some; the document gets the number
    // either way, zero included.
    if (s.critical_domains > 0) parts.push_back(fmt::format("{} critical domains", s.critical_domains));
    entry["critical_domains"] = s.critical_domains;
    if (s.reused) {
      parts.push_back("stored results");
      ++reused;
    }
    entry["stored_results"] = s.reused;
    text("{} frame {}: {}\n", s.file, s.frame, fmt::join(parts, ", "));
    frames.push_back(entry);
  }
  // `reused` grows by at most one per summary, so the unsigned subtraction cannot wrap: 10
  // summaries with 4 reused give 6 computed.
  text("{} frames: {} computed, {} from stored results, {:.2f} s\n", summaries.size(), summaries.size() - reused,
       reused, seconds);
  Json& doc = json_document();
  doc["per_frame"] = frames;
  doc["computed"] = summaries.size() - reused;
  doc["from_stored_results"] = reused;
  doc["time_s"] = seconds;
}

// Every rank runs this same sequence: settings, cache, plan, its share of the frames, gather. The
// barriers and the gather are collective, so a rank may not skip one of them on its own; a rank
// that fails ends the whole run through the handler at the bottom.
void run_batch(const BatchCommandOptions& options) {
  // Created before the try block because the handler needs the rank, the size and abort().
  BatchRanks ranks;
  // Standard output holds the summary; the calculation's log lines (such as
  // the critical domains with their indices) go to standard error.
  util::get_logger("core.calculation").setstream("default", &std::cerr, util::WARNING);
  try {
    if (options.jobs < 1) throw core::ValueError("--jobs must be at least 1.");
    // Grids grow with the cube of the resolution: 1024 needs about 12 GB.
    if (options.resolution > 1024)
      throw core::ValueError(fmt::format("--resolution must be at most 1024 (got {}).", options.resolution));
    const double default_cutoff = configured_cutoff_radius();
    const core::CutoffRadiiSetting radii = parse_cutoff(options.cutoff);
    // Starts from the configured default and is overwritten when --cutoff gave a single radius or
    // a map of radii. With an empty --cutoff neither get_if matches and the default stays.
    pipeline::CalculationSettings::CutoffRadii cutoff = default_cutoff;
    if (const double* r = std::get_if<double>(&radii)) cutoff = *r;
    if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) cutoff = *map;

    pipeline::CalculationSettings::Datasets datasets;
    const std::vector<int> frames = pipeline::parse_frame_list(options.frames);
    // The same frame list applies to each file. The path is the key, so naming a file twice on the
    // command line still gives one entry.
    for (const auto& file : options.files) datasets[file] = frames;
    pipeline::CalculationSettings settings(std::move(datasets), options.resolution, cutoff);
    settings.domains = true;
    settings.surface_cavities = options.surface;
    settings.center_cavities = options.center;
    settings.gyration_tensor = options.gyration;
    // Dereferenced without a check because the IsMember rule on --spheres lets nothing but "exact"
    // and "grid" through.
    settings.spheres = *core::parse_spheres(options.spheres);
    settings.recalculate = options.recalculate;
    settings.exporttext = options.export_text;
    settings.exporthdf5 = options.export_hdf5;
    if (!options.export_dir.empty()) settings.exportdir = options.export_dir;

    const CacheSetup cache = configured_cache(options.cache_dir);
    std::error_code ec;
    std::filesystem::create_directories(cache.directory, ec);  // the first run of a user
    // A pointer, so that construction can happen on either side of the barrier depending on the
    // rank.
    std::unique_ptr<pipeline::Calculation> calculation;
    // Rank 0 builds the cache index first; the others then find it complete.
    if (ranks.rank() == 0)
      calculation = std::make_unique<pipeline::Calculation>(cache.directory, cache.max_cachefiles, default_cutoff);
    ranks.barrier();
    if (ranks.rank() != 0)
      calculation = std::make_unique<pipeline::Calculation>(cache.directory, cache.max_cachefiles, default_cutoff);
    // A batch run has nobody to put the question to, so this callback answers by throwing. The
    // error names the element file that was ignored or, failing that, tells the user how to supply
    // the symbols.
    calculation->ask_elements = [](const pipeline::ElementQuestion& question) -> std::optional<pipeline::ElementAnswer> {
      // A present element file that could not be used is the error to report.
      if (!question.ignored_element_file.empty())
        throw core::FileError("Cannot read atom data.", question.ignored_element_file);
      throw core::FileError("Cannot read atom data.",
                            "no element symbols for the atom types: put a .elm file beside the structure file "
                            "(`vitrel-cli info FILE --types 1=Si,2=O` writes one for a LAMMPS or VASP file)");
    };

    // Each rank makes the plan for itself from the same settings. The sharing by item number below
    // relies on the ranks numbering the items alike.
    auto plan = calculation->plan_batch(settings);
    // Rank 0 prepares alone, and the barrier holds the other ranks back until it has finished.
    if (ranks.rank() == 0) calculation->prepare_batch(plan, settings);
    ranks.barrier();

    // Must outlive the batch run, since `batch` holds a pointer to it and the on_frame callback a
    // reference.
    FramesBar bar;
    pipeline::BatchOptions batch;
    batch.jobs = options.jobs;
    batch.progress = &bar;
    const auto rank = static_cast<std::size_t>(ranks.rank()), size = static_cast<std::size_t>(ranks.size());
    // Deals the items out in turn: of 10 items on 4 ranks, rank 1 takes 1, 5 and 9. In a run of
    // one process item % 1 is 0, so it takes them all.
    batch.takes = [rank, size](std::size_t item) { return item % size == rank; };
    if (ranks.rank() == 0) batch.on_frame = [&bar](const pipeline::FrameSummary&, std::size_t done, std::size_t total) {
      bar.frame_done(done, total);
    };
    // Started after planning and preparation, so these do not count. The end is taken after the
    // gather, so the time includes waiting for the slowest rank.
    const auto start = std::chrono::steady_clock::now();
    std::vector<pipeline::FrameSummary> mine;
    {
      StopOnInterrupt interruptible(bar);
      mine = calculation->run_batch(plan, settings, batch);
    }

    // gather() carries strings, so the summaries travel as one line each and are parsed again on
    // rank 0. to_line() and summary_from_line() must therefore stay in step. A rank without frames
    // sends an empty string, which yields no lines.
    std::string text;
    for (const auto& s : mine) text += pipeline::to_line(s) + "\n";
    const auto texts = ranks.gather(text);
    if (ranks.rank() != 0) return;
    std::vector<pipeline::FrameSummary> all;
    for (const auto& part : texts) {
      std::istringstream lines(part);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) all.push_back(pipeline::summary_from_line(line));
    }
    // The gathered texts come in rank order. Sorting by item restores the order of the plan: items
    // 0, 2 from rank 0 and 1, 3 from rank 1 become 0, 1, 2, 3.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.item < b.item; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_summary(all, seconds);
  } catch (const std::exception& e) {
    // A single process leaves the error to its caller. With several ranks the others may be
    // waiting in a barrier or in the gather, so the error is printed here with the rank's number
    // and the whole run is ended.
    if (ranks.size() == 1) throw;
    // Both streams are flushed by hand because aborting an MPI run may end the process without
    // writing out its buffers.
    std::fflush(stdout);
    fmt::print(stderr, "rank {}: {}\n", ranks.rank(), e.what());
    std::fflush(stderr);
    // A cancelled calculation gets the exit code for interrupts, so a calling script can tell it
    // from a failure, which gives 1.
    ranks.abort(dynamic_cast<const util::Cancelled*>(&e) ? interrupted_exit_code : 1);
  }
}

}  // namespace

void add_batch_command(CLI::App& app) {
  // Shared with the callback, because CLI11 fills these fields after this function has returned.
  auto opt = std::make_shared<BatchCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "batch", "Cavities of many files and frames, reusing and keeping results in the calculation cache");
  cmd->add_option("files", opt->files,
                  "Structure files (" + core::File::structure_format_names() + ") or frame-wise results files")
      ->required();
  cmd->add_option("--frames", opt->frames, "Frames from 0, e.g. 0,3-5, or all (default)");
  cmd->add_option("--resolution", opt->resolution, "Grid points along the longest cell axis (default 64)");
  cmd->add_option("--cutoff", opt->cutoff, "Cutoff radius for every atom (2.8 A by default) or Si=2.0,O=1.6");
  cmd->add_flag("--surface", opt->surface, "Also surface-based cavities");
  cmd->add_flag("--center", opt->center, "Also center-based cavities");
  cmd->add_flag("--gyration", opt->gyration, "Gyration-tensor shapes of the cavities (computes them again)");
  cmd->add_option("--spheres", opt->spheres,
                  "exact (default): grid points judged by the true atom centres and radii; grid: centres moved to "
                  "grid points and radii rounded to whole steps. Stored results of the other mode are computed again")
      ->check(CLI::IsMember({"exact", "grid"}));
  cmd->add_flag("--recalculate", opt->recalculate, "Compute even where stored results exist");
  cmd->add_flag("--export-text", opt->export_text,
                "Write PREFIX-{property}-NNNNNN.txt files per frame (NNNNNN counts from 1)");
  cmd->add_flag("--export-hdf5", opt->export_hdf5,
                "Work on a frame-wise results file PREFIX.hdf5 in the export directory");
  cmd->add_option("--export-dir", opt->export_dir,
                  "Export directory (default: each input's directory); each * is replaced by a directory name of "
                  "the input's path, the last * by the innermost");
  cmd->add_option("--cache-dir", opt->cache_dir, "Calculation cache directory (default: the configured cache_dir)");
  // The lower limit of 1 is enforced in run_batch(), not by the parser.
  cmd->add_option("--jobs", opt->jobs, "Frames computed at once in this process (default 1)");
  add_json_flag(cmd);
  cmd->callback([opt] { run_batch(*opt); });
}

}  // namespace vitrel::cli
