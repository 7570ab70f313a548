/*
 * Finds stored cavity results for a structure frame, computes what is lacking and writes the
 * outcome back. Requests pass through stored_source, which picks the file holding the results,
 * then needs_of, which compares them with the request, then compute, which runs the domain,
 * surface and centre stages in that order, and finally store. The last discretization grid is
 * shared state, kept under a mutex so that frames with the same cell can reuse it. Failing to read
 * or write stored results mostly costs only their reuse, whereas cancellation and a full disk
 * during storing reach the caller.
 */
#include "pipeline/calculation.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "computation/cavity/cavity.hpp"
#include "computation/cavity/cavity_calculation.hpp"
#include "computation/cavity/cavity_records.hpp"
#include "computation/cavity/discretization_cache.hpp"
#include "computation/cavity/domain_calculation.hpp"
#include "config/configuration.hpp"
#include "core/disk_space.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/hdf5_file.hpp"
#include "pipeline/frame_store.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;
namespace msg = util::messages;

namespace {

// Only a leading tilde is replaced: with HOME set to "/home/u", "~/cache" becomes "/home/u/cache".
// An empty path stays empty, which the configuration constructor takes as no cache.
std::string expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + path.substr(1);
}

bool is_frame_wise(const core::io::InputFile& reader) { return reader.format() == "hdf5"; }

// A setting that holds neither a number nor a map falls back to the default radius.
core::RadiiInput radii_input(const core::CutoffRadiiSetting& setting, double default_radius) {
  if (const double* r = std::get_if<double>(&setting)) return *r;
  if (const auto* map = std::get_if<std::map<std::string, double>>(&setting)) return *map;
  return default_radius;
}

core::CutoffRadiiSetting radii_setting(const CalculationSettings::CutoffRadii& radii) {
  if (const double* r = std::get_if<double>(&radii)) return *r;
  return std::get<std::map<std::string, double>>(radii);
}

// Indices 3 and 7 give "[3, 7]"; an empty list gives "[]".
std::string join_indices(const std::vector<std::int64_t>& indices) {
  std::string text = "[";
  for (std::size_t i = 0; i < indices.size(); ++i) text += (i ? ", " : "") + std::to_string(indices[i]);
  return text + "]";
}

// Where the stored results of a structure file live: the file itself when it
// is a frame-wise results file, else its cache file.
struct StoredSource {
  std::string path;    // the frame-wise file
  std::string source;  // the structure file it belongs to
};

// A frame-wise file is its own store, with or without a cache. Any other file needs the cache: for
// writing its entry is looked up directly, while for reading a file without an entry yields
// nullopt, which callers treat as nothing stored.
std::optional<StoredSource> stored_source(const std::string& filepath, CalculationCache* cache, bool for_writing) {
  auto reader = core::File::open(filepath);
  if (is_frame_wise(*reader)) {
    // The file's own path is the fallback; a source path recorded inside the file replaces it, so
    // results keep pointing at the structure they were computed from.
    std::string source = reader->path;
    with_frame_file_lock(reader->path, [&] {
      try {
        core::io::HDF5File file(reader->path);
        if (auto stored = file.result_info().sourcefilepath) source = *stored;
      } catch (const std::exception&) {
        // Without bookkeeping the file stands for itself.
      }
    });
    return StoredSource{reader->path, source};
  }
  if (!cache) return std::nullopt;
  if (for_writing) return StoredSource{(*cache)[reader->path]->path, reader->path};
  if (!cache->contains(reader->path)) return std::nullopt;
  return StoredSource{cache->cache_file(reader->path).string(), reader->path};
}

// What a request still needs computed, given what the bundle holds.
struct Needs {
  bool recalculate = false;
  bool domains = false, surface = false, center = false;
  // The recalculate flag alone does not count: a request that asks for no result needs no work
  // even when it is set.
  bool any() const { return domains || surface || center; }
};

// A result is needed when it is requested and either missing or made stale by recalculate. With
// only domains stored in the same sphere mode, a request for domains and surface cavities sets
// surface alone. Resolution is not compared here; callers must load matching results or set
// recalculate themselves.
Needs needs_of(const core::Results& results, const FrameRequest& request) {
  Needs needs;
  // Gyration parameters are not stored with cavities that lack them: such a
  // request computes the cavities again.
  needs.recalculate = request.recalculate || (request.gyration_tensor_parameters && (request.surface || request.center));
  // Results of the other sphere mode are no start for this one.
  for (const core::CavitiesBase* record :
       {static_cast<const core::CavitiesBase*>(results.domains ? &*results.domains : nullptr),
        static_cast<const core::CavitiesBase*>(results.surface_cavities ? &*results.surface_cavities : nullptr),
        static_cast<const core::CavitiesBase*>(results.center_cavities ? &*results.center_cavities : nullptr)})
    if (record && record->sphere_grid.mode() != request.spheres) needs.recalculate = true;
  needs.domains = request.domains && (needs.recalculate || !results.domains);
  needs.surface = request.surface && (needs.recalculate || !results.surface_cavities);
  needs.center = request.center && (needs.recalculate || !results.center_cavities);
  return needs;
}

}  // namespace

Calculation::Calculation() = default;

// The cache is built from *cachedir, so cachedir must stay declared before cache in the class, as
// members are initialised in declaration order.
Calculation::Calculation(fs::path directory, int max_cachefiles, double default_radius)
    : cachedir(std::move(directory)),
      cache(std::make_unique<CalculationCache>(*cachedir, max_cachefiles)),
      default_cutoff_radius(default_radius) {}

Calculation::Calculation(const config::Configuration& configuration)
    : default_cutoff_radius(configuration.Computation.std_cutoff_radius) {
  const std::string directory = expand_home(configuration.Path.cache_dir);
  if (directory.empty()) return;
  try {
    cache = std::make_unique<CalculationCache>(directory, configuration.Computation.max_cachefiles);
    // Assigned only after the cache was constructed, so a failure leaves both unset and
    // discretization() does without its cache file as well.
    cachedir = directory;
  } catch (const std::exception& e) {
    // The application runs on; only the reuse of results is lost.
    msg::log(fmt::format("The calculation cache cannot be used: {}", e.what()), msg::LEVEL_WARNING);
  }
}

Calculation::~Calculation() = default;

// The surface flag wins over center, and with neither the domain timestamps are returned. Without
// stored information the list is sized from the structure file's frame count; without this
// resolution, from the stored frame count.
core::io::TimestampList Calculation::calculatedframes(const std::string& filepath, int resolution, bool surface,
                                                      bool center) {
  const auto source = stored_source(filepath, cache.get(), false);
  std::optional<core::io::ResultInfo> info;
  if (source) info = read_frame_info(source->path, source->source);
  if (!info) return core::io::TimestampList(core::File::open(filepath)->info().num_frames.value_or(0));
  const int frames = info->num_frames.value_or(0);
  if (!info->contains(resolution)) return core::io::TimestampList(frames);
  const auto& calculated = (*info)[resolution];
  return surface ? calculated.surface_cavities : center ? calculated.center_cavities : calculated.domains;
}

std::optional<util::DateTime> Calculation::timestamp(const std::string& filepath, int frame, int resolution,
                                                     bool surface, bool center) {
  return calculatedframes(filepath, resolution, surface, center)[frame];
}

bool Calculation::is_calculated(const std::string& filepath, int frame, int resolution, bool surface, bool center) {
  return timestamp(filepath, frame, resolution, surface, center).has_value();
}

// The atoms are left null. calculate_results throws a ValueError for such a bundle until the
// caller has filled them in.
std::shared_ptr<core::Results> Calculation::get_new_results(const std::string& filepath, int frame,
                                                            int resolution) const {
  return std::make_shared<core::Results>(filepath, frame, resolution, nullptr);
}

// Gives one entry per frame, from one of two sources. With stored information the entries come
// from the store and the second part of the return value is absent; otherwise they hold just the
// atoms and the reader's file information is returned with them.
Calculation::FileResults Calculation::get_results(const std::string& filepath, std::optional<int> resolution) {
  auto reader = core::File::open(filepath);
  const int frames = reader->info().num_frames.value_or(0);
  const auto source = stored_source(filepath, cache.get(), false);
  std::optional<core::io::ResultInfo> info;
  if (source) info = read_frame_info(source->path, source->source);

  FrameResults results;
  if (info) {
    const int stored_frames = info->num_frames.value_or(0);
    for (int frame = 0; frame < stored_frames; ++frame) {
      // Without a requested resolution the first frame settles it for the whole loop, because the
      // parameter itself is assigned. If frame 0 has domains at 64 and 128, 128 is used for the
      // later frames too; if it has none, 64 is used.
      if (!resolution) {
        resolution = 64;
        for (const int r : info->resolutions())
          if ((*info)[r].domains[frame] && r > 0) resolution = r;  // ascending: the highest wins
      }
      std::optional<core::Results> stored;
      try {
        if (info->contains(*resolution) && (*info)[*resolution].domains[frame])
          stored = read_frame_results(source->path, source->source, frame, *resolution);
      } catch (const std::exception& e) {
        msg::log(fmt::format("The stored results of {}, frame {:d} cannot be read: {}", filepath, frame + 1, e.what()),
                 msg::LEVEL_WARNING);
      }
      // A null entry stands for a frame that is not stored or could not be read. Leaving it out
      // would shift the later frames, as the index in this vector is the frame number.
      results.push_back(stored ? std::make_shared<core::Results>(std::move(*stored)) : nullptr);
    }
    return {std::move(results), std::nullopt};
  }

  // Nothing stored: the frames' atoms alone. A cfg file's element names are
  // asked for once, not per frame.
  StructureOptions options(default_cutoff_radius);
  std::optional<std::vector<std::string>> answered;
  if (ask_elements) {
    // The wrapper remembers the symbols of a given answer, which the loop below passes on for the
    // following frames. When the question is declined nothing is remembered.
    options.ask_elements = [&](const ElementQuestion& question) {
      auto answer = ask_elements(question);
      if (answer) answered = answer->symbols;
      return answer;
    };
  }
  for (int frame = 0; frame < frames; ++frame) {
    if (answered) options.symbols = answered;
    auto atoms = std::make_shared<core::Atoms>(read_structure(*reader, frame, options));
    results.push_back(std::make_shared<core::Results>(reader->path, frame, resolution.value_or(64), std::move(atoms)));
  }
  return {std::move(results), reader->info()};
}

// Loads the results of all frames and picks one, so calling it in a loop over frames repeats the
// whole read. The pointer can be null for a frame without stored results.
std::shared_ptr<core::Results> Calculation::get_result(const std::string& filepath, int frame,
                                                       std::optional<int> resolution) {
  auto [results, info] = get_results(filepath, resolution);
  if (frame < 0 || frame >= static_cast<int>(results.size()))
    throw core::IndexError(
        fmt::format("Frame {} not found in {}", frame, std::filesystem::path(filepath).filename().string()));
  return results[static_cast<std::size_t>(frame)];
}

// Works on the caller's bundle in place, translating the settings into a FrameRequest. Unlike
// calculate_frame it does not look for stored results; only what the bundle already holds can be
// reused.
void Calculation::calculate_results(core::Results& results, int frame, const CalculationSettings& settings,
                                    util::Progress& progress) {
  if (!results.atoms) throw core::ValueError("The results hold no atoms to calculate with.");
  FrameRequest request;
  request.filepath = results.filepath;
  request.frame = frame;
  request.resolution = settings.resolution;
  request.cutoff_radii = radii_setting(settings.cutoff_radii);
  request.domains = settings.domains;
  request.surface = settings.surface_cavities;
  request.center = settings.center_cavities;
  request.gyration_tensor_parameters = settings.gyration_tensor;
  request.spheres = settings.spheres;
  request.recalculate = settings.recalculate;
  // Results of another resolution are no start for this one.
  if (results.resolution != settings.resolution) request.recalculate = true;
  msg::progress(0);
  bool computed = false;
  {
    const KeptGridRelease release{this, true};
    computed = compute(results, request, progress);
  }
  // The labels change only after compute has returned. If it throws, the old results keep the
  // frame and resolution they belong to.
  results.frame = frame;
  results.resolution = settings.resolution;
  // A bundle without a file path has no place to be stored under and stays in memory only.
  if (computed && !results.filepath.empty()) store(results, results.filepath);
  msg::progress(100);
  msg::print_message({"Calculation finished"});
  msg::finish();
}

// Loads, completes and stores one frame. Stored results are the starting point, so a frame with
// domains on disk may need only its cavities computed. If given, `reused` becomes true when
// nothing had to be computed.
std::shared_ptr<core::Results> Calculation::calculate_frame(const FrameRequest& request, util::Progress& progress,
                                                            bool* reused) {
  msg::progress(0);
  auto reader = core::File::open(request.filepath);
  std::optional<core::Results> stored;
  std::optional<StoredSource> source;
  // Trouble with the store is no reason to fail: the frame is then computed from its structure
  // file.
  try {
    source = stored_source(request.filepath, cache.get(), true);
    if (source) {
      stored = read_frame_results(source->path, source->source, request.frame, request.resolution, request.triangles);
      // Results without their meshes may only be reused as they are.
      if (stored && !request.triangles && needs_of(*stored, request).any())
        stored = read_frame_results(source->path, source->source, request.frame, request.resolution);
    }
  } catch (const std::exception& e) {
    msg::log(fmt::format("error in resultfile.getresults: {}", e.what()), msg::LEVEL_DEBUG);
    // The first read may have succeeded before the second one threw. Without the reset its
    // results, loaded without meshes, would be taken as the start for further computing.
    stored.reset();
  }
  std::shared_ptr<core::Results> results;
  if (stored) {
    results = std::make_shared<core::Results>(std::move(*stored));
    // Atoms supplied by the caller take precedence over the stored ones, so the caller's object is
    // the one that receives the radii in compute.
    if (request.atoms) results->atoms = request.atoms;
  } else {
    auto atoms = request.atoms;
    if (!atoms) {
      StructureOptions options(default_cutoff_radius);
      options.ask_elements = ask_elements;
      atoms = std::make_shared<core::Atoms>(read_structure(*reader, request.frame, options));
    }
    results = std::make_shared<core::Results>(reader->path, request.frame, request.resolution, std::move(atoms));
  }
  results->frame = request.frame;
  results->resolution = request.resolution;
  bool computed = false;
  {
    // The braces end this guard's life before the results are stored.
    const KeptGridRelease release{this, batch_runs_ == 0};
    computed = compute(*results, request, progress);
  }
  if (computed) store(*results, request.filepath);
  if (reused) *reused = !computed;
  msg::progress(100);
  msg::print_message({"Calculation finished"});
  // Progress is finished once for a run over several frames, not after each of them.
  if (request.last_frame) msg::finish();
  return results;
}

// Brings the bundle up to the request and tells whether anything was computed; false lets callers
// skip storing. The atoms must be set. Progress is marked at 10 for the grids, 40 after the
// domains and 70 after the surface cavities.
bool Calculation::compute(core::Results& results, const FrameRequest& request, util::Progress& progress) {
  FrameRequest r = request;
  const Needs needs = needs_of(results, r);
  r.recalculate = needs.recalculate;

  core::Atoms& atoms = *results.atoms;
  cavity::check_cutoff_setting(atoms, r.cutoff_radii, default_cutoff_radius);
  // The radii are set before the early return below, so the atoms carry the requested radii even
  // when all results are reused.
  atoms.set_radii(radii_input(r.cutoff_radii, default_cutoff_radius));

  // Points into the bundle, so results.domains must not be touched before the last use of
  // `domains` below. It is null whenever recalculating, as old domains are then no valid input.
  const core::Domains* kept_domains = r.recalculate || !results.domains ? nullptr : &*results.domains;
  const bool need_domains = needs.domains;
  const bool need_surface = needs.surface;
  const bool need_center = needs.center;
  if (!needs.any()) {
    msg::print_message({"Reusing results"});
    return false;
  }
  cavity::check_cavity_input(atoms, r.resolution, r.cutoff_radii, default_cutoff_radius, false);

  // Everything is computed into locals; the bundle changes only at the end, so
  // a stop or an error leaves it as it was.
  const auto grid = discretization(atoms, r.resolution, progress);
  auto atom_grid = std::make_shared<const cavity::AtomDiscretization>(atoms, *grid, r.spheres);
  msg::progress(10);

  std::optional<core::Domains> new_domains;
  std::optional<cavity::DomainCalculation> domain_calculation;
  // Surface cavities need the live domain calculation, so it runs for them even when domains are
  // stored. Centre cavities need only the domain centres: with stored domains and a request for
  // center alone this step is skipped.
  if (need_domains || need_surface || (need_center && !kept_domains)) {
    msg::print_message({"Calculating domains"});
    domain_calculation.emplace(grid, atom_grid, progress);
    const auto& critical = domain_calculation->critical_domains;
    if (!critical.empty()) {
      const std::string name = fs::path(results.filepath).filename().string();
      // The logger receives the frame counted from 0 together with the indices, while the message
      // counts from 1: frame 0 is "frame 0" in the former and "frame 1" in the latter.
      util::get_logger("core.calculation")
          .warn(fmt::format("Found {:d} critical domains in file {}, frame {:d}. Domain indices: {}", critical.size(),
                            name, r.frame, join_indices(critical)));
      msg::log(fmt::format("Found {:d} critical domains in file {}, frame {:d}", critical.size(), name, r.frame + 1),
               msg::LEVEL_WARNING);
    }
    // Stored domains stay in place even if the calculation was repeated for the surface stage.
    // When there are none, the new ones are taken also if only cavities were requested, so the
    // bundle gains them as well.
    if (!kept_domains) new_domains = cavity::take_domains(*domain_calculation);
  }
  // One of the two is set here: without kept domains, any need that got past the early return has
  // made the block above run and fill new_domains.
  const core::Domains& domains = kept_domains ? *kept_domains : *new_domains;

  msg::progress(40);
  std::optional<core::Cavities> new_surface;
  if (need_surface) {
    msg::print_message({"Calculating surface-based cavities"});
    cavity::CavityOptions options;
    options.use_surface_points = true;
    options.gyration_tensor_parameters = r.gyration_tensor_parameters;
    options.take_domain_grid = true;  // the domain calculation is not used afterwards
    options.release_grid = true;
    cavity::CavityCalculation calculation(*domain_calculation, options, progress);
    new_surface = cavity::take_cavities(calculation);
  }
  // The centre stage works from the grids and the domain centres, so the domain calculation is
  // dropped first to free its memory.
  domain_calculation.reset();

  msg::progress(70);
  std::optional<core::Cavities> new_center;
  if (need_center) {
    msg::print_message({"Calculating center-based cavities"});
    core::Results centres;  // the stored domain centres are all the calculation needs
    centres.domains.emplace();
    centres.domains->centers = domains.centers;
    centres.domains->number = domains.number;
    cavity::FakeDomainCalculation fake(grid, atom_grid, centres);
    cavity::CavityOptions options;
    options.use_surface_points = false;
    options.gyration_tensor_parameters = r.gyration_tensor_parameters;
    options.release_grid = true;
    cavity::CavityCalculation calculation(fake, options, progress);
    new_center = cavity::take_cavities(calculation);
  }
  // Last point at which a stop is honoured. Below it the bundle is altered in several steps, and a
  // stop between them would leave old and new results mixed.
  progress.check_stop();

  // Old results go even if they were not requested. Recalculating only the surface cavities in
  // another sphere mode, for instance, removes the centre cavities, which would otherwise sit
  // beside results they do not match.
  if (r.recalculate) {
    if (!kept_domains) results.domains.reset();
    results.surface_cavities.reset();
    results.center_cavities.reset();
  }
  if (new_domains) results.domains = std::move(new_domains);
  if (new_surface) results.surface_cavities = std::move(new_surface);
  if (new_center) results.center_cavities = std::move(new_center);
  return true;
}

// Returns the grid for the cell and resolution, from memory if the key equals that of the last
// one, else through the cache file or by building it. The mutex is held throughout, so threads
// asking for the same grid wait and then share it.
std::shared_ptr<const cavity::Discretization> Calculation::discretization(const core::Atoms& atoms, int resolution,
                                                                          util::Progress& progress) {
  // Frames of a trajectory share their cell: the last grid is kept, and the
  // cache file is used by one thread at a time.
  std::lock_guard guard(discretization_mutex_);
  if (!atoms.volume) throw core::ValueError("The structure has no cell to discretize.");
  const std::string key = cavity::DiscretizationCache::key(*atoms.volume, resolution);
  if (last_discretization_ && key == last_discretization_key_) return last_discretization_;
  // Drops only this object's share; a calculation still holding the pointer keeps its grid alive.
  // If building the next grid throws, the old key remains but cannot match, because the pointer is
  // tested first.
  last_discretization_.reset();  // its memory is needed for the next one
  std::shared_ptr<const cavity::Discretization> grid;
  if (cachedir) {
    cavity::DiscretizationCache file(*cachedir / "discretization_cache.hdf5");
    // Must live until the end of the block, so that the lock covers the whole lookup.
    const auto held = file.lock();
    grid = file.get_discretization(atoms.volume, resolution, progress);
  } else {
    grid = std::make_shared<const cavity::Discretization>(atoms.volume, resolution, std::nullopt, progress);
  }
  last_discretization_ = grid;
  last_discretization_key_ = key;
  return grid;
}

// Pointers already handed out stay valid; the next call of discretization() loads or builds the
// grid anew.
void Calculation::release_kept_grid() {
  std::lock_guard guard(discretization_mutex_);
  last_discretization_.reset();
  last_discretization_key_.clear();
}

// Fills in the continuous centres of domains that have only grid indices, one row per domain. It
// does nothing if they exist already or if domains or atoms are missing. The resolution in the
// bundle must be the one the centres were computed with, since the indices mean positions only on
// that grid.
void Calculation::restore_continuous_centers(core::Results& results, util::Progress& progress) {
  if (!results.domains || results.domains->continuous_centers || !results.atoms) return;
  const auto grid = discretization(*results.atoms, results.resolution, progress);
  const auto& centers = results.domains->centers;
  core::Positions continuous(static_cast<Eigen::Index>(centers.size()), 3);
  for (std::size_t i = 0; i < centers.size(); ++i)
    continuous.row(static_cast<Eigen::Index>(i)) =
        grid->discrete_to_continuous(cavity::GridPoint{centers[i][0], centers[i][1], centers[i][2]}).transpose();
  results.domains->continuous_centers = std::move(continuous);
}

// Saving is a convenience for later runs, so an ordinary failure is logged and the computed
// results remain usable. Without a cache, a file that is not frame-wise is silently not stored.
void Calculation::store(const core::Results& results, const std::string& filepath) {
  try {
    const auto source = stored_source(filepath, cache.get(), true);
    if (!source) return;
    // If the reader gives no frame count, the file must hold at least this frame: index 4 gives 5
    // frames.
    const int frames = core::File::open(filepath)->info().num_frames.value_or(results.frame + 1);
    append_frame_results(source->path, source->source, frames, results);
  } catch (const util::Cancelled&) {
    throw;
  } catch (const core::DiskFullError&) {
    throw;  // every later frame would be lost the same way
  } catch (const std::exception& e) {
    msg::log(fmt::format("The results of {}, frame {:d} could not be stored for later runs: {}", filepath,
                         results.frame + 1, e.what()),
             msg::LEVEL_WARNING);
  }
}

}  // namespace vitrel::pipeline
