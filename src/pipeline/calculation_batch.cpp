// The batch entry of the calculation driver: plan, exports, and the frames
// run in parallel within the process.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "computation/cavity/cavity.hpp"
#include "computation/cavity/discretization.hpp"
#include "core/errors.hpp"
#include "core/io/compression.hpp"
#include "core/file.hpp"
#include "core/hdf5.hpp"
#include "core/io/hdf5_file.hpp"
#include "pipeline/calculation.hpp"
#include "pipeline/frame_store.hpp"
#include "pipeline/hdf5_file_state.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;
namespace msg = util::messages;

namespace {

// A CutoffRadii variant holds either one number or a map, so once the get_if for double fails, the
// std::get for the map cannot fail. The number is returned as it is, the map with its element
// symbols as keys.
core::CutoffRadiiSetting radii_setting(const CalculationSettings::CutoffRadii& radii) {
  if (const double* r = std::get_if<double>(&radii)) return *r;
  return std::get<std::map<std::string, double>>(radii);
}

// The start value 0.0 makes the sum run in double; an integer 0 would cut off the fraction at each
// addition. A record without volumes gives 0.
double volume_sum(const core::CavitiesBase& record) {
  return std::accumulate(record.volumes.begin(), record.volumes.end(), 0.0);
}

// One frame of the batch.
struct Item {
  // Index into the plan, not into the batch; several items share it when a file has several
  // frames.
  std::size_t file;
  int frame;
  bool last;
};

// Flattens the plan into the batch's numbering: an item's position in this vector is the number
// that `takes`, the summaries and `FrameSummary::item` use. Processes that share a batch therefore
// need the same plan with the same frame order, or their shares would overlap or leave gaps.
std::vector<Item> items_of(const std::vector<BatchFile>& plan) {
  std::vector<Item> items;
  for (std::size_t f = 0; f < plan.size(); ++f) {
    const auto& frames = plan[f].frames;
    bool last = false;
    for (const int frame : frames) {
      // Compares frame numbers, not positions, and stays set once the closing number has appeared.
      // Frames {0, 1, 2} give false, false, true.
      last = last || frame == frames.back();
      items.push_back({f, frame, last});
    }
  }
  return items;
}

// Builds file name patterns in which the literal text {property} survives for totxt, since only
// the frame suffix goes through fmt. Prefix "model" and frame 0 give
// "model-domain_{property}-000001.txt" for domains: frame numbers in file names count from 1,
// those in the code from 0.
void export_text(const BatchFile& file, const core::Results& results) {
  const std::string start = (file.exportdir / file.prefix).string() + "-";
  const std::string end = fmt::format("-{:06d}.txt", results.frame + 1);
  auto pattern = [&](const std::string& property) { return start + property + end; };
  if (results.atoms) results.atoms->totxt(pattern("{property}"));
  if (results.domains) {
    // A ValueError from the domain export costs only the rest of the domain files: it is logged
    // and the cavity exports below still run. Other exceptions leave the function and end the
    // frame.
    try {
      results.domains->totxt(pattern("domain_{property}"));
    } catch (const core::ValueError& e) {
      msg::log(e.what(), msg::LEVEL_WARNING);
      msg::log("The export of domain information could not be finished.", msg::LEVEL_WARNING);
    }
  }
  if (results.surface_cavities) results.surface_cavities->totxt(pattern("surface_cavities_{property}"));
  if (results.center_cavities) results.center_cavities->totxt(pattern("center_cavities_{property}"));
}

// An export file left by an earlier run of the same batch is reused (a killed
// run resumes); any other file of that name is not touched.
bool is_export_of(const fs::path& path, const std::string& input) {
  try {
    core::io::HDF5File file(path.string());
    const auto& info = file.result_info();
    // The comparison is on text, so `input` must be the absolute path that plan_batch made. A file
    // that records no source does not count as an export.
    return info.sourcefilepath && *info.sourcefilepath == input;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

fs::path Calculation::export_directory(const std::optional<std::string>& exportdir, const std::string& input) {
  const fs::path input_path = core::io::InputFile::get_abspath(input);
  if (!exportdir) return input_path.parent_path();
  std::string text = core::io::InputFile::get_abspath(*exportdir);
  // Directory names of the input, innermost first.
  std::vector<std::string> names;
  // Stops at the root, which has no relative part; /data/run1 yields the names run1, data.
  for (fs::path dir = input_path.parent_path(); dir.has_relative_path(); dir = dir.parent_path())
    names.push_back(dir.filename().string());
  std::size_t next = 0;
  for (std::size_t star; (star = text.rfind('*')) != std::string::npos;) {
    // With more stars than directory names the surplus stars become empty, and lexically_normal
    // tidies the separators left behind.
    const std::string name = next < names.size() ? names[next++] : "";
    text = (fs::path(text.substr(0, star)) / name).string() + text.substr(star + 1);
  }
  return fs::path(text).lexically_normal();
}

// Opens each input and checks it before anything is written, so a bad frame number, cell or radius
// in the last file stops the batch before the first file costs any computing time.
std::vector<BatchFile> Calculation::plan_batch(const CalculationSettings& settings) const {
  std::vector<BatchFile> plan;
  for (const auto& [name, frames] : settings.datasets) {
    BatchFile file;
    file.name = name;
    file.input = core::io::InputFile::get_abspath(name);
    file.prefix = fs::path(core::io::without_compression_suffix(file.input)).stem().string();  // model.xyz.gz -> model
    file.exportdir = export_directory(settings.exportdir, file.input);
    file.filepath = settings.exporthdf5 ? (file.exportdir / (file.prefix + ".hdf5")).string() : file.input;
    auto reader = core::File::open(file.input);
    // An unknown frame count is taken as 0: {-1} then expands to no frames, and an explicitly
    // listed frame is refused as not found.
    const int count = reader->info().num_frames.value_or(0);
    // Cell, resolution and radii are checked on the first frame before any work.
    cavity::check_discretization_input(reader->info().volume().get(), settings.resolution);
    if (count > 0) {
      StructureOptions structure(default_cutoff_radius);
      structure.ask_elements = ask_elements;
      // The symbols are settled once here and kept in the plan, so prepare_batch can hand the same
      // ones to the HDF5 export. They also go back into `structure` for the reading of frame 0
      // below.
      file.symbols = structure_symbols(*reader, structure);
      structure.symbols = file.symbols;
      const core::Atoms first = read_structure(*reader, 0, structure);
      cavity::check_cutoff_setting(first, radii_setting(settings.cutoff_radii), default_cutoff_radius);
    }
    // The marker counts only as the sole entry. In a longer list such as {0, -1} the -1 is an
    // ordinary index and is refused as negative.
    if (frames.size() == 1 && frames.front() == -1) {
      for (int frame = 0; frame < count; ++frame) file.frames.push_back(frame);
    } else {
      for (const int frame : frames) {
        if (frame < 0 || frame >= count)
          throw core::IndexError(
              fmt::format("Frame {} not found in {}", frame, fs::path(file.input).filename().string()));
        file.frames.push_back(frame);
      }
    }
    plan.push_back(std::move(file));
  }
  return plan;
}

void Calculation::prepare_batch(std::vector<BatchFile>& plan, const CalculationSettings& settings) const {
  for (auto& file : plan) {
    if (settings.exporttext || settings.exporthdf5) {
      // With an error code, create_directories reports failure without throwing, so the error
      // raised below can name the directory. A directory that exists already is no error.
      std::error_code ec;
      fs::create_directories(file.exportdir, ec);
      if (ec)
        throw core::FileSystemError(
            fmt::format("Cannot create the export directory {}: {}", file.exportdir.string(), ec.message()));
    }
    if (!settings.exporthdf5) continue;
    const fs::path target = file.filepath;
    // An existing target is either kept as this input's export or ends the batch with an error; no
    // branch here overwrites it.
    if (fs::exists(target)) {
      // Unreadable, it may be a damaged export or someone else's file: it is
      // not ours to move, and a file another process holds open is not
      // unreadable at all.
      const FileCheck check = check_frame_file(target.string(), std::chrono::seconds(10));
      if (check.state == FileState::Busy)
        throw core::FileSystemError(fmt::format("{}; the batch cannot use it as the HDF5 export of {}.", check.reason,
                                                file.input));
      // A damaged file that is not HDF5 at all passes this test and is refused further down, where
      // is_export_of returns false for it.
      if (check.state == FileState::Damaged && core::h5::File::is_hdf5(target))
        throw core::FileError(fmt::format("{} cannot be read; it is left alone. Move it away or choose another export "
                                          "directory.",
                                          target.string()),
                              check.reason);
      if (is_export_of(target, file.input)) continue;
      throw core::ValueError(fmt::format(
          "{} exists and is not the HDF5 export of {}; it is left alone. Choose another export directory.",
          target.string(), file.input));
    }
    core::io::HDF5File::fromInputFile(target.string(), file.input, file.symbols);  // takes the writers' lock itself
  }
}

std::vector<FrameSummary> Calculation::run_batch(const std::vector<BatchFile>& plan, const CalculationSettings& settings,
                                                 const BatchOptions& options,
                                                 std::map<std::string, FrameResults>* results) {
  const std::vector<Item> all = items_of(plan);
  // Batch numbers of this process's frames. They index `all` and `summaries`, while positions
  // within `mine` serve only to hand out the work.
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!options.takes || options.takes(i)) mine.push_back(i);
  // Slots are laid out before any frame runs, so frames can finish in any order. Those that
  // `takes` declines stay null in the lists.
  if (results)
    for (const auto& file : plan) (*results)[file.name].assign(file.frames.size(), nullptr);

  util::Progress& progress = options.progress ? *options.progress : util::no_progress();
  // One slot per frame of the whole batch, indexed by batch number; this is what restores batch
  // order after a parallel run.
  std::vector<std::optional<FrameSummary>> summaries(all.size());
  std::mutex report_mutex;
  std::size_t done = 0;

  // Computes, exports and reports one frame. Several threads may run it at once; the computing and
  // the text export happen outside the lock, and only the bookkeeping at the end is serialized.
  auto run_one = [&](std::size_t index) {
    progress.check_stop();
    const Item& item = all[index];
    const BatchFile& file = plan[item.file];
    FrameRequest request;
    request.filepath = file.filepath;
    request.frame = item.frame;
    request.resolution = settings.resolution;
    request.cutoff_radii = radii_setting(settings.cutoff_radii);
    request.domains = settings.domains;
    request.surface = settings.surface_cavities;
    request.center = settings.center_cavities;
    request.gyration_tensor_parameters = settings.gyration_tensor;
    request.spheres = settings.spheres;
    request.recalculate = settings.recalculate;
    request.last_frame = item.last;
    // Only results handed back need their meshes; summaries and text exports do not.
    request.triangles = results != nullptr;
    bool reused = false;
    auto frame_results = calculate_frame(request, progress, &reused);
    if (settings.exporttext) {
      // Must come before export_text, which needs the Cartesian centres that reused domains lack.
      restore_continuous_centers(*frame_results, progress);
      export_text(file, *frame_results);
    }
    // Taken before the results are moved into the caller's list below, after which frame_results
    // is empty.
    FrameSummary summary = summarize(file.name, *frame_results, reused);
    summary.item = index;
    // Held to the end of the function, so on_frame is called by one thread at a time and `done`
    // rises without gaps. A slow callback holds up other frames that are finishing.
    std::lock_guard guard(report_mutex);
    summaries[index] = summary;
    ++done;
    if (results) {
      auto& list = (*results)[file.name];
      // Counts the earlier items of the same file to find the frame's place in its list. With
      // files of two and three frames, item 3 has one predecessor in the second file, item 2, and
      // goes to slot 1.
      std::size_t k = 0;
      for (std::size_t j = 0; j < index; ++j)
        if (all[j].file == item.file) ++k;
      list[k] = std::move(frame_results);
    }
    if (options.on_frame) options.on_frame(summary, done, mine.size());
  };

  // Marks a batch as running; the destructor below takes the mark back even when a frame throws or
  // the run is stopped.
  ++batch_runs_;
  struct BatchEnd {
    Calculation* calculation;
    ~BatchEnd() { --calculation->batch_runs_; }
  } batch_end{this};
  // Declared after batch_end, so its destructor runs first, while this run is still counted in
  // batch_runs_.
  const KeptGridRelease release{this, true};
  const int jobs = std::max(1, options.jobs);
  // Zero or negative job counts were raised to 1 above. A single frame also takes the plain loop,
  // as there is nothing to run beside it.
  if (jobs == 1 || mine.size() < 2) {
    for (const std::size_t index : mine) run_one(index);
  } else {
    // `jobs` frames at once; a frame's own parallel kernels share the same
    // threads. Isolation keeps a thread that waits inside one frame from
    // starting another frame (which would hold a second frame's grids).
    tbb::task_arena arena(jobs);
    // An exception from a frame, including a stop request, cancels the frames not yet started, and
    // TBB rethrows it here in the calling thread.
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mine.size(), 1),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          // Grain size 1 lets ranges split down to single frames, but the
                          // partitioner may still hand over longer ones.
                          for (std::size_t k = range.begin(); k != range.end(); ++k)
                            tbb::this_task_arena::isolate([&] { run_one(mine[k]); });
                        });
    });
  }

  std::vector<FrameSummary> out;
  // Empty slots belong to frames of other processes and are skipped.
  for (const auto& summary : summaries)
    if (summary) out.push_back(*summary);
  return out;
}

// Passing `results` makes run_batch ask for the triangles too, so this entry needs far more memory
// than a run that wants summaries only.
std::map<std::string, Calculation::FrameResults> Calculation::calculate(const CalculationSettings& settings,
                                                                       const BatchOptions& options) {
  auto plan = plan_batch(settings);
  prepare_batch(plan, settings);
  std::map<std::string, FrameResults> results;
  run_batch(plan, settings, options, &results);
  return results;
}

// Counts keep their -1 when a record is absent, which tells "not computed" from 0, "computed, none
// found". `item` is left for the caller to set.
FrameSummary summarize(const std::string& file, const core::Results& results, bool reused) {
  FrameSummary summary;
  summary.file = file;
  summary.frame = results.frame;
  summary.reused = reused;
  if (results.domains) {
    summary.domains = results.domains->number;
    summary.domain_volume = volume_sum(*results.domains);
    summary.critical_domains = static_cast<int>(results.domains->critical_domains.size());
  }
  if (results.surface_cavities) {
    summary.surface_cavities = results.surface_cavities->number;
    summary.surface_volume = volume_sum(*results.surface_cavities);
  }
  if (results.center_cavities) {
    summary.center_cavities = results.center_cavities->number;
    summary.center_volume = volume_sum(*results.center_cavities);
  }
  if (results.atoms && results.atoms->volume)
    summary.cell_volume = results.atoms->volume->cell_volume().value_or(0.0);
  return summary;
}

// The field order is a contract with summary_from_line and must change in both together. The file
// name comes last because it may contain blanks, which separate the other fields.
std::string to_line(const FrameSummary& s) {
  return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {}", s.item, s.frame, s.reused ? 1 : 0, s.domains, s.surface_cavities,
                     s.center_cavities, util::repr_double(s.domain_volume), util::repr_double(s.surface_volume),
                     util::repr_double(s.center_volume), s.critical_domains, util::repr_double(s.cell_volume),
                     s.file);
}

FrameSummary summary_from_line(const std::string& line) {
  std::istringstream in(line);
  FrameSummary s;
  int reused = 0;
  std::string domain_volume, surface_volume, center_volume, cell_volume;
  // Volumes are read as words first and converted below. A missing field or a malformed integer
  // throws, whereas a volume that cannot be parsed becomes 0.
  if (!(in >> s.item >> s.frame >> reused >> s.domains >> s.surface_cavities >> s.center_cavities >> domain_volume >>
        surface_volume >> center_volume >> s.critical_domains >> cell_volume))
    throw core::ValueError("Malformed frame summary: " + line);
  s.reused = reused != 0;
  s.domain_volume = util::parse_double(domain_volume).value_or(0);
  s.surface_volume = util::parse_double(surface_volume).value_or(0);
  s.center_volume = util::parse_double(center_volume).value_or(0);
  s.cell_volume = util::parse_double(cell_volume).value_or(0);
  std::getline(in >> std::ws, s.file);  // the rest: a file name may hold blanks
  return s;
}

}  // namespace vitrel::pipeline
