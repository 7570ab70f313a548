#pragma once
// The cavity calculation driver: per-frame results of a structure file, looked
// up in the file itself (a frame-wise results file) or in the user's
// calculation cache, computed where missing, and stored back there so that a
// later run reuses them. The batch entry runs many files and frames, in
// parallel within the process and shared among processes (the command line's
// MPI ranks), with text and HDF5 exports.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_info.hpp"
#include "core/io/result_info.hpp"
#include "core/results.hpp"
#include "core/results_file.hpp"
#include "pipeline/calculation_cache.hpp"
#include "pipeline/calculation_settings.hpp"
#include "pipeline/structure_input.hpp"
#include "util/date_time.hpp"
#include "util/progress.hpp"

namespace vitrel::config {
class Configuration;
}
namespace vitrel::cavity {
class Discretization;
}

namespace vitrel::pipeline {

// One frame to compute (the arguments of `calculate_frame`).
struct FrameRequest {
  std::string filepath;
  int frame = 0;
  int resolution = 64;
  core::CutoffRadiiSetting cutoff_radii;  // absent: the driver's default radius
  bool domains = false;
  bool surface = false;
  bool center = false;
  std::shared_ptr<core::Atoms> atoms;  // absent: read from the file
  bool gyration_tensor_parameters = false;
  // Stored results of the other mode are computed again, never reused.
  core::Spheres spheres = core::Spheres::exact;
  bool recalculate = false;
  bool last_frame = true;  // report `finish` when done
  // False: results reused as stored may come without their triangles (a
  // frame's meshes are hundreds of megabytes; a summary needs none of them).
  bool triangles = true;
};

// One file of a batch run, as planned before any work.
struct BatchFile {
  std::string name;        // as given in the settings' datasets
  std::string input;       // absolute path of the structure file
  std::string filepath;    // the file worked on: the input, or the HDF5 export
  std::string prefix;      // input base name without its last suffix
  std::filesystem::path exportdir;
  std::vector<int> frames;  // 0-based, in the order given
  // Symbols of numbered atom types (element file, guess or answer); absent
  // when the file's atoms name their elements.
  std::optional<std::vector<std::string>> symbols;
};

// What happened to one frame of a batch run (also what MPI ranks send to rank 0).
struct FrameSummary {
  std::size_t item = 0;  // position in the batch (files in order, their frames in order)
  std::string file;      // the dataset name
  int frame = 0;
  bool reused = false;  // nothing needed computing
  int domains = -1, surface_cavities = -1, center_cavities = -1;  // -1: not present
  double domain_volume = 0, surface_volume = 0, center_volume = 0;
  int critical_domains = 0;
  double cell_volume = 0;  // 0 without a cell volume
};

struct BatchOptions {
  int jobs = 1;  // frames computed at once in this process
  // The batch's frames numbered 0, 1, ... over the files in order; this process
  // computes those `takes` accepts (absent: all).
  std::function<bool(std::size_t item)> takes;
  // Called (from the computing thread, one call at a time) after each frame.
  std::function<void(const FrameSummary&, std::size_t done, std::size_t total)> on_frame;
  // Asked to stop between and within frames.
  util::Progress* progress = nullptr;
};

class Calculation {
 public:
  using FrameResults = std::vector<std::shared_ptr<core::Results>>;
  // Per-frame records of a file and its file information (absent when the
  // records came from stored results).
  using FileResults = std::pair<FrameResults, std::optional<core::FileInfo>>;

  // A driver without a cache: nothing is looked up or stored beside frame-wise
  // results files, and discretizations are not kept.
  Calculation();
  // The cache in `cachedir` (created when missing), keeping at most
  // `max_cachefiles` files (0: no limit).
  explicit Calculation(std::filesystem::path cachedir, int max_cachefiles = 0,
                       double default_cutoff_radius = core::default_cutoff_radius);
  // The configuration's cache_dir (a leading "~" expanded), max_cachefiles and
  // std_cutoff_radius. A cache directory that cannot be made is a logged
  // warning: the driver then works without a cache.
  explicit Calculation(const config::Configuration& configuration);
  ~Calculation();
  Calculation(const Calculation&) = delete;
  Calculation& operator=(const Calculation&) = delete;

  std::optional<std::filesystem::path> cachedir;
  std::unique_ptr<CalculationCache> cache;
  double default_cutoff_radius = core::default_cutoff_radius;
  // Element symbols of cfg files without an element file (the desktop's dialog).
  AskElements ask_elements;
  // Held for the whole of a calculation the controller runs, and by its
  // completion hook, which thus waits for a running calculation.
  std::mutex lock;

  // Per frame, when the results were calculated at this resolution (surface-
  // based cavities when `surface`, else centre-based when `center`, else
  // domains); every entry absent without stored results.
  core::io::TimestampList calculatedframes(const std::string& filepath, int resolution, bool surface = false,
                                           bool center = false);
  std::optional<util::DateTime> timestamp(const std::string& filepath, int frame, int resolution, bool surface = false,
                                          bool center = false);
  bool is_calculated(const std::string& filepath, int frame, int resolution, bool surface = false,
                     bool center = false);

  // An empty bundle (no atoms, no results) for that path, frame and resolution.
  std::shared_ptr<core::Results> get_new_results(const std::string& filepath, int frame, int resolution) const;
  // One bundle per frame: the stored results (at the given resolution, else at
  // the highest one the first frame has domains for), or the frames' atoms
  // alone, with the file's information, when nothing is stored.
  FileResults get_results(const std::string& filepath, std::optional<int> resolution = std::nullopt);
  std::shared_ptr<core::Results> get_result(const std::string& filepath, int frame,
                                            std::optional<int> resolution = std::nullopt);

  // Computes what the settings ask for into an existing bundle, with its own
  // atoms; the results are stored for the bundle's file like calculate_frame's.
  void calculate_results(core::Results& results, int frame, const CalculationSettings& settings,
                         util::Progress& progress = util::no_progress());
  // Stored results are reused unless something requested is missing; what is
  // computed is stored back (frame-wise results file, else the cache file).
  // `reused` (when given) tells whether nothing needed computing.
  std::shared_ptr<core::Results> calculate_frame(const FrameRequest& request,
                                                 util::Progress& progress = util::no_progress(),
                                                 bool* reused = nullptr);

  // The batch: for each file of the datasets (map order), its frames' results
  // in the order listed. Exports as the settings ask.
  std::map<std::string, FrameResults> calculate(const CalculationSettings& settings, const BatchOptions& options = {});

  // The batch in its steps, for runs shared among processes: the plan (no file
  // is written), the export files and directories (once, before any frame), the
  // frames (`options.takes` picks this process's share). `run_batch` returns
  // the summaries of the frames computed here, in batch order.
  std::vector<BatchFile> plan_batch(const CalculationSettings& settings) const;
  void prepare_batch(std::vector<BatchFile>& plan, const CalculationSettings& settings) const;
  std::vector<FrameSummary> run_batch(const std::vector<BatchFile>& plan, const CalculationSettings& settings,
                                      const BatchOptions& options,
                                      std::map<std::string, FrameResults>* results = nullptr);

  // "/out/*/*" for the input /data/run1/s.xyz: "/out/data/run1" (absolute).
  static std::filesystem::path export_directory(const std::optional<std::string>& exportdir,
                                                const std::string& input);

 private:
  // False when everything requested was there already.
  bool compute(core::Results& results, const FrameRequest& request, util::Progress& progress);
  void store(const core::Results& results, const std::string& filepath);
  // Stored domains lack their Cartesian centres; the text export needs them.
  void restore_continuous_centers(core::Results& results, util::Progress& progress);
  std::shared_ptr<const cavity::Discretization> discretization(const core::Atoms& atoms, int resolution,
                                                                util::Progress& progress);

  // Frames of a trajectory share their cell's grid: it is kept while a batch
  // runs (it can take a gigabyte, so not longer).
  void release_kept_grid();
  struct KeptGridRelease {
    Calculation* calculation;
    bool release;
    ~KeptGridRelease() {
      if (release) calculation->release_kept_grid();
    }
  };
  std::atomic<int> batch_runs_{0};
  std::mutex discretization_mutex_;
  std::shared_ptr<const cavity::Discretization> last_discretization_;
  std::string last_discretization_key_;
};

// The summary line of a frame and its reading back (the text MPI ranks send).
std::string to_line(const FrameSummary& summary);
FrameSummary summary_from_line(const std::string& line);
FrameSummary summarize(const std::string& file, const core::Results& results, bool reused);

}  // namespace vitrel::pipeline
