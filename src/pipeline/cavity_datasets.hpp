#pragma once
// The desktop's cavity calculation over chosen files and frames, the parts
// that need no window: the elements the frames hold (the settings dialog's
// cutoff radii, read once, off the GUI thread), the time of the results
// already stored per frame (loaded sessions first, then the driver's results
// files and cache), and the record a loaded session takes over once its
// file's first frame has been computed.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/io/result_info.hpp"
#include "pipeline/calculation.hpp"
#include "pipeline/calculation_settings.hpp"
#include "pipeline/session.hpp"
#include "util/progress.hpp"

namespace vitrel::pipeline {

using Datasets = CalculationSettings::Datasets;

// The frames a dataset names: {-1} stands for 0 ... frame_count - 1.
std::vector<int> dataset_frames(const std::vector<int>& frames, int frame_count);

struct DatasetElements {
  std::map<std::string, int> frame_counts;  // per file that could be opened
  // Per file and frame: its distinct element symbols, first appearance first.
  std::map<std::string, std::map<int, std::vector<std::string>>> frame_elements;
  // Over every frame read, first appearance first; 0 for a symbol without one.
  std::vector<std::pair<std::string, double>> covalent_radii;
  // "{path} cannot be read: {why}" per file that failed (also logged); its
  // frames after the failing one are not read.
  std::vector<std::string> problems;
};

// Reads each requested frame once. A stop requested on `progress` throws
// util::Cancelled between frames.
DatasetElements scan_dataset_elements(const Datasets& datasets, util::Progress& progress = util::no_progress());

// The calculation time ("%d.%m.%Y %H:%M:%S") of the stored results of one
// cavity kind (surface: true, centre: false) of a file's frame at a
// resolution. Frame 0 of a loaded session with domains at that resolution
// answers first; otherwise the driver's stored results, each file's frames
// read once per resolution and kind however often it is asked.
class StoredCavityTimes {
 public:
  StoredCavityTimes(Calculation& driver, std::vector<std::shared_ptr<const Session>> loaded);
  // Reads what is not read yet of every dataset's file at `resolution` (both
  // kinds), so that the lookups need not; meant for a worker thread. A stop
  // requested on `progress` leaves the unread files as "none stored" and
  // throws util::Cancelled.
  void read(const Datasets& datasets, int resolution, util::Progress& progress = util::no_progress());
  // Whether every dataset's file has been read at `resolution`.
  bool known(const Datasets& datasets, int resolution) const;
  // Reads the file itself when `read` has not.
  std::optional<std::string> operator()(const std::string& path, int frame, int resolution, bool surface);

 private:
  const core::io::TimestampList& frames(const std::string& path, int resolution, bool surface);

  Calculation& driver_;
  std::vector<std::shared_ptr<const Session>> loaded_;
  std::map<std::tuple<std::string, int, bool>, core::io::TimestampList> stored_;
};

// True when both name one file (equal text, or the same file on disk).
bool same_file(const std::string& a, const std::string& b);

// The cavity record a loaded session of `dataset` takes over after the
// calculation of `settings`: the results of frame 0 when the dataset listed it
// and they hold domains; absent otherwise.
std::optional<CavityResult> cavity_take_over(const CalculationSettings& settings, const std::string& dataset,
                                             const std::map<std::string, Calculation::FrameResults>& calculated);

}  // namespace vitrel::pipeline
