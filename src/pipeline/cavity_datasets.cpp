/*
 * Prepares what a calculation request needs to know about its datasets and carries the outcome
 * back into a session. One pass reads the listed frames to collect their elements and covalent
 * radii, noting unreadable files instead of giving up. StoredCavityTimes tells when cavities were
 * calculated: it asks the loaded sessions first, then a memo filled from the driver, which `read`
 * can fill in advance and `known` checks. After a batch, cavity_take_over picks the results of
 * frame 0. A frame list {-1} stands for the whole file throughout.
 */
#include "pipeline/cavity_datasets.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/element_table.hpp"
#include "core/file.hpp"
#include "core/results.hpp"
#include "util/date_time.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace msg = util::messages;

namespace {

bool has_symbol(const std::vector<std::pair<std::string, double>>& radii, const std::string& symbol) {
  return std::any_of(radii.begin(), radii.end(), [&](const auto& e) { return e.first == symbol; });
}

// The position of frame 0 among a dataset's listed frames ({-1}: every frame).
std::optional<std::size_t> first_frame_position(const std::vector<int>& frames) {
  // With the whole file listed, frame 0 comes first. Otherwise its place depends on the order
  // given: in {4, 0, 2} it is 1.
  if (frames == std::vector<int>{-1}) return 0;
  const auto it = std::find(frames.begin(), frames.end(), 0);
  if (it == frames.end()) return std::nullopt;
  return static_cast<std::size_t>(it - frames.begin());
}

}  // namespace

// Expands only the lone marker: {-1} with three frames gives {0, 1, 2}. Other lists come back
// unchanged, without a range check.
std::vector<int> dataset_frames(const std::vector<int>& frames, int frame_count) {
  if (frames.size() != 1 || frames.front() != -1) return frames;
  std::vector<int> all;
  for (int f = 0; f < frame_count; ++f) all.push_back(f);
  return all;
}

DatasetElements scan_dataset_elements(const Datasets& datasets, util::Progress& progress) {
  DatasetElements out;
  for (const auto& [path, frames] : datasets) {
    progress.check_stop();
    progress.step(fmt::format("Reading the elements of {}", std::filesystem::path(path).filename().string()));
    try {
      auto file = core::File::open(path);
      // A file that does not tell its frame count is read as having one frame.
      const int count = file->info().num_frames.value_or(1);
      // Entered before any frame is read, so the count remains even if a later frame fails.
      out.frame_counts[path] = count;
      const std::vector<int> wanted = dataset_frames(frames, count);
      for (std::size_t k = 0; k < wanted.size(); ++k) {
        progress.check_stop();
        progress.report_count(k, wanted.size());
        const core::Atoms atoms = file->getatoms(wanted[k]);
        // Creates the frame's entry even when it has no atoms. Symbols keep the order of first
        // appearance, without repeats.
        auto& symbols = out.frame_elements[path][wanted[k]];
        for (const auto& e : atoms.elements) {
          if (std::find(symbols.begin(), symbols.end(), e) == symbols.end()) symbols.push_back(e);
          // The radii are shared by all datasets, so a symbol is looked up once however many files
          // contain it.
          if (has_symbol(out.covalent_radii, e)) continue;
          // Stays 0 for a symbol the table does not know, which leaves the entry in the list for
          // the user to fill.
          double r = 0;
          try {
            r = core::elements::covalent_radius(e);
          } catch (const std::exception&) {
            // an unknown symbol: the user types its radius
          }
          out.covalent_radii.emplace_back(e, r);
        }
      }
    } catch (const util::Cancelled&) {
      // A stop must end the whole scan; it must not be listed as a problem of the file it
      // interrupted.
      throw;
    } catch (const std::exception& e) {
      out.problems.push_back(fmt::format("{} cannot be read: {}", path, e.what()));
      msg::log(out.problems.back(), msg::LEVEL_ERROR);
    }
  }
  return out;
}

// Equal text settles it without touching the disk. Otherwise the file system decides, so two
// spellings or a link can match; the error code makes a missing file count as different instead of
// throwing.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

StoredCavityTimes::StoredCavityTimes(Calculation& driver, std::vector<std::shared_ptr<const Session>> loaded)
    : driver_(driver), loaded_(std::move(loaded)) {}

// Reads a file at most once per path, resolution and kind. A failure is remembered as an empty
// list, so it is not tried again.
const core::io::TimestampList& StoredCavityTimes::frames(const std::string& path, int resolution, bool surface) {
  const std::tuple<std::string, int, bool> key{path, resolution, surface};
  auto found = stored_.find(key);
  if (found == stored_.end()) {
    core::io::TimestampList frames;
    try {
      // Passing !surface as the centre flag matters: with both flags false the driver would report
      // the domains' times.
      frames = driver_.calculatedframes(path, resolution, surface, !surface);
    } catch (const std::exception&) {
      // An unreadable file shows as not calculated; the calculation reports it.
    }
    found = stored_.emplace(key, std::move(frames)).first;
  }
  return found->second;
}

// After a stop the remaining keys get empty lists, while entries already read are kept. `known`
// then holds for these datasets and later lookups do not start the slow reading again, though the
// skipped files show as not calculated.
void StoredCavityTimes::read(const Datasets& datasets, int resolution, util::Progress& progress) {
  bool stopped = false;
  for (const auto& [path, listed] : datasets)
    for (const bool surface : {true, false}) {
      stopped = stopped || progress.stop_requested();
      if (stopped)
        stored_.try_emplace({path, resolution, surface});
      else
        frames(path, resolution, surface);
    }
  if (stopped) throw util::Cancelled();
}

// Both kinds must be present for each dataset; without datasets the answer is true.
bool StoredCavityTimes::known(const Datasets& datasets, int resolution) const {
  return std::all_of(datasets.begin(), datasets.end(), [&](const auto& d) {
    return stored_.count({d.first, resolution, true}) && stored_.count({d.first, resolution, false});
  });
}

std::optional<std::string> StoredCavityTimes::operator()(const std::string& path, int frame, int resolution,
                                                         bool surface) {
  for (const auto& session : loaded_) {
    // A session can answer for frame 0 only; other frames go to the stored times.
    if (frame != 0 || !session || !session->filepath || !same_file(*session->filepath, path)) continue;
    const auto& c = session->cavity;
    const auto& record = surface ? c.surface_cavities : c.center_cavities;
    // A session at another resolution, or without domains or this kind of cavity, is passed over,
    // and the search goes on to the next one.
    if (c.domains && c.resolution == resolution && record) return record->timestamp.strftime(util::shown_time_format);
  }
  if (const auto time = frames(path, resolution, surface)[frame]) return time->strftime(util::shown_time_format);
  return std::nullopt;
}

// Relies on the batch returning results in the order the frames were listed, so frame 0's position
// in the list is also its position in the results. Returns nothing when frame 0 was not asked for.
std::optional<CavityResult> cavity_take_over(const CalculationSettings& settings, const std::string& dataset,
                                             const std::map<std::string, Calculation::FrameResults>& calculated) {
  const auto listed_frames = settings.datasets.find(dataset);
  const auto found = calculated.find(dataset);
  if (listed_frames == settings.datasets.end() || found == calculated.end()) return std::nullopt;
  const auto position = first_frame_position(listed_frames->second);
  if (!position || *position >= found->second.size()) return std::nullopt;
  const auto& results = found->second[*position];
  // A null entry is a frame that was not computed here; without domains there is no record to take
  // over.
  if (!results || !results->domains) return std::nullopt;
  CavityResult record;
  record.resolution = settings.resolution;
  if (const auto* one = std::get_if<double>(&settings.cutoff_radii))
    record.cutoff_radii = *one;
  else
    record.cutoff_radii = std::get<std::map<std::string, double>>(settings.cutoff_radii);
  record.domains = results->domains;
  record.surface_cavities = results->surface_cavities;
  record.center_cavities = results->center_cavities;
  return record;
}

}  // namespace vitrel::pipeline
