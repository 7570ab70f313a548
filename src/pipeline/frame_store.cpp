#include "pipeline/frame_store.hpp"

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "computation/cavity/discretization.hpp"
#include "core/atoms_hdf5.hpp"
#include "core/disk_space.hpp"
#include "core/errors.hpp"
#include "core/file_lock.hpp"
#include "core/hdf5.hpp"
#include "core/hdf5_layout.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/results_update.hpp"
#include "pipeline/frame_digest.hpp"
#include "pipeline/hdf5_file_state.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;
namespace h5 = core::h5;
namespace msg = util::messages;

namespace {

// Writing one frame at resolution 1024 takes a while; other frames wait.
constexpr std::chrono::milliseconds lock_timeout{30 * 60 * 1000};
// How long a file another process holds open (h5py, a second batch building
// its index) is waited for before giving up on it. Readers seldom hold a
// file for long; a writer may wait longer than a reader, its frame is at stake.
constexpr std::chrono::milliseconds read_patience{10 * 1000};
constexpr std::chrono::milliseconds write_patience{60 * 1000};

// Marks a group that is still being written; the next append of the same group removes a leftover
// before creating its own.
constexpr const char* partial_prefix = ".partial-";

// HDF5 refuses to rename onto an existing link, so the old member is removed first. The move
// changes the link only and copies no data, which keeps it cheap for large groups.
void move_member(h5::Group& group, const std::string& from, const std::string& to) {
  group.remove(to);
  if (H5Lmove(group.id(), from.c_str(), group.id(), to.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    throw h5::Error(fmt::format("HDF5: cannot rename '{}/{}' to '{}'", group.path(), from, to));
  h5::notify_write();
}

core::FileSystemError busy_error(const std::string& path, const std::string& doing) {
  return core::FileSystemError(fmt::format(
      "The frame-wise results file {} is open in another process (for {:.0f} s); {}. Close it there and run again.",
      path, std::chrono::duration<double>(write_patience).count(), doing));
}

// The file to grow: the current one when it is sound, a new one when there is
// none or it is damaged (kept aside under a new name). A file another process
// holds open is waited for, never taken for damaged.
h5::File open_for_append(const fs::path& path, int frame) {
  const FileCheck check = check_frame_file(path.string(), write_patience);
  if (check.state == FileState::Busy) throw busy_error(path.string(), fmt::format("frame {} was not stored", frame + 1));
  if (check.state == FileState::Missing) return h5::File::create(path);
  if (check.state == FileState::Damaged) {
    const fs::path kept = core::free_name_for(path, "damaged");
    fs::rename(path, kept);
    msg::log(fmt::format("The frame-wise results file {} could not be read ({}); it was kept as {} and a new one was "
                         "started.",
                         path.string(), check.reason, kept.string()),
             msg::LEVEL_WARNING);
    return h5::File::create(path);
  }
  // Sound a moment ago; a reader may have opened it since.
  const auto deadline = std::chrono::steady_clock::now() + write_patience;
  for (;;) {
    try {
      return h5::File::open(path, h5::File::Mode::ReadWrite);
    } catch (const h5::Error& e) {
      if (!core::locked_by_another_opener(path)) throw core::FileError("Cannot write results.", e.what());
      if (std::chrono::steady_clock::now() >= deadline)
        throw busy_error(path.string(), fmt::format("frame {} was not stored", frame + 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// Starts from the stored bookkeeping, or from an empty one. If the file says 100 frames and the
// source now has 120, the list of calculated frames is emptied; a missing count also differs and
// has the same effect.
core::io::ResultInfo current_info(const h5::Group& root, const std::string& source, int num_frames) {
  core::io::ResultInfo info;
  if (root.has_group("info")) {
    info = core::io::ResultInfo(root.open_group("info"));
    // Bookkeeping for another frame count belongs to an older version of the source.
    if (info.num_frames != num_frames) info.calculatedframes.clear();
  }
  info.num_frames = num_frames;
  info.sourcefilepath = source;
  return info;
}

// Sets the frame's timestamp when there is a record. Otherwise it blanks that one entry by way of
// the text form and rebuilds the list, leaving the other frames' timestamps as they were.
void set_or_clear(core::io::TimestampList& list, int frame, const std::optional<core::Cavities>& record) {
  if (record) return list.set(frame, record->timestamp);
  if (!list[frame]) return;
  auto texts = list.tostrlist();
  texts[static_cast<std::size_t>(frame)].clear();
  list = core::io::TimestampList(texts);
}

// Writes the frame's atoms (unless the root has them) and its cavity records
// under temporary names, seals each with the digest of what reached the file,
// and renames them into place. Returns whether cavity records were written.
bool write_frame(h5::Group& root, const core::Results& results) {
  const std::string frame = fmt::format("frame{}", results.frame);
  auto atoms_group = root.require_group("atoms");
  if (!atoms_group.has_group(frame)) {
    atoms_group.remove(partial_prefix + frame);  // left by a killed run
    auto partial = atoms_group.create_group(partial_prefix + frame);
    core::atoms_to_frame_group(*results.atoms, partial, atoms_group);
    // The shared cell string on `atoms` is the last frame's; readers take the
    // frame's own first, and the frame's digest covers it.
    partial.set_attribute("volume", results.atoms->volume ? results.atoms->volume->to_string() : std::string("NON"));
    seal(partial);
    move_member(atoms_group, partial_prefix + frame, frame);
  }
  if (!results.domains) return false;
  auto frame_group = root.require_group("results").require_group(frame);
  const std::string name = fmt::format("resolution{}", results.resolution);
  frame_group.remove(partial_prefix + name);  // left by a killed run
  auto partial = frame_group.create_group(partial_prefix + name);
  const std::pair<const char*, const core::CavitiesBase*> records[] = {
      {"domains", &*results.domains},
      {"surface_cavities", results.surface_cavities ? &*results.surface_cavities : nullptr},
      {"center_cavities", results.center_cavities ? &*results.center_cavities : nullptr}};
  for (const auto& [kind, record] : records) {
    if (!record) continue;
    auto sub = partial.create_group(kind);
    record->tohdf(sub);
  }
  // As in the desktop results file, beside the domains: their group has no place for them.
  const auto& critical = results.domains->critical_domains;
  partial.write("critical_domains", std::span<const std::int64_t>(critical), h5::Dims{critical.size()});
  seal(partial, results);
  move_member(frame_group, partial_prefix + name, name);
  return true;
}

// An empty source keeps the one the file names.
std::optional<std::string> source_or_stored(const std::string& source) {
  return source.empty() ? std::nullopt : std::optional<std::string>(source);
}

// Bytes the frame will add to the file (estimated from its records: written
// into memory instead, a frame at a high resolution would be held twice).
std::uintmax_t frame_bytes(const core::Results& results) {
  std::uintmax_t bytes = 4 * core::stored_group_bytes;  // info, atoms, results and the frame's groups
  if (results.atoms) bytes += core::stored_bytes(*results.atoms);
  if (results.domains) bytes += core::stored_bytes(*results.domains);
  for (const auto* cavities : {&results.surface_cavities, &results.center_cavities})
    if (*cavities) bytes += core::stored_bytes(**cavities);
  return bytes;
}

// Values no calculation produces: the record was damaged after its digest was
// made, or it was stored without one.
void check_plausible(const core::Results& results) {
  const double cell = results.atoms && results.atoms->volume ? results.atoms->volume->cell_volume().value_or(0) : 0;
  const auto check_record = [&](const core::CavitiesBase& record, const char* kind) {
    const auto n = static_cast<std::size_t>(record.number);
    if (record.volumes.size() != n || record.surface_areas.size() != n)
      throw core::ValueError(fmt::format("{}: {} objects but {} volumes and {} surface areas", kind, n,
                                         record.volumes.size(), record.surface_areas.size()));
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(record.volumes[i]) || record.volumes[i] < 0 || !std::isfinite(record.surface_areas[i]) ||
          record.surface_areas[i] < 0)
        throw core::ValueError(fmt::format("{} {}: volume {} and surface area {} cannot be right", kind, i + 1,
                                           record.volumes[i], record.surface_areas[i]));
      sum += record.volumes[i];
    }
    // Empty space cannot exceed the cell (the grid's rounding adds a little).
    if (cell > 0 && sum > 1.1 * cell)
      throw core::ValueError(fmt::format("{}: {:.4f} A^3 in a cell of {:.4f} A^3", kind, sum, cell));
    if (record.mass_centers && !record.mass_centers->allFinite())
      throw core::ValueError(fmt::format("{}: mass centres that are not finite", kind));
  };
  if (!results.domains) return;
  if (!results.atoms || !results.atoms->volume || !results.atoms->volume->cell_volume())
    throw core::ValueError("cavity results of a structure without a periodic cell");
  const auto& domains = *results.domains;
  check_record(domains, "domains");
  if (domains.centers.size() != static_cast<std::size_t>(domains.number))
    throw core::ValueError(fmt::format("domains: {} objects but {} centres", domains.number, domains.centers.size()));
  if (results.atoms && results.atoms->volume) {
    const auto d = cavity::Discretization::grid_dims(*results.atoms->volume, results.resolution);
    for (const auto& centre : domains.centers)
      for (int axis = 0; axis < 3; ++axis)
        if (centre[axis] < 0 || centre[axis] >= d[axis])
          throw core::ValueError(fmt::format("domains: a centre ({}, {}, {}) outside the grid of {} x {} x {} points",
                                             centre[0], centre[1], centre[2], d[0], d[1], d[2]));
  }
  if (results.surface_cavities) check_record(*results.surface_cavities, "surface-based cavities");
  if (results.center_cavities) check_record(*results.center_cavities, "center-based cavities");
}

// The stored group of a frame's results, when there is one.
std::optional<h5::Group> results_group(const h5::File& file, int frame, int resolution) {
  const auto& root = file.root();
  const std::string name = fmt::format("frame{}", frame);
  if (!root.has(fmt::format("results/{}/resolution{}", name, resolution))) return std::nullopt;
  return root.open_group("results").open_group(name).open_group(fmt::format("resolution{}", resolution));
}

// True when the stored groups of the frame match their content digests.
bool frame_matches_digest(const std::string& path, int frame, int resolution) {
  const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  const auto& root = file.root();
  const std::string name = fmt::format("frame{}", frame);
  if (root.has_group("atoms") && root.open_group("atoms").has_group(name) &&
      !matches_digest(root.open_group("atoms").open_group(name)))
    return false;
  const auto group = results_group(file, frame, resolution);
  return !group || matches_digest(*group);
}

// True when the meshes read into `results` are those that were stored.
bool meshes_match_digest(const std::string& path, const core::Results& results) {
  const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  const auto group = results_group(file, results.frame, results.resolution);
  return !group || matches_mesh_digest(*group, results);
}

}  // namespace

// The lock is released when `work` returns or throws, so callers must finish with the file inside
// `work`.
void with_frame_file_lock(const std::string& path, const std::function<void()>& work) {
  const core::FileLock lock(core::lock_path_for(path), path, lock_timeout);
  work();
}

std::optional<core::io::ResultInfo> read_frame_info(const std::string& path, const std::string& source) {
  std::optional<core::io::ResultInfo> info;
  with_frame_file_lock(path, [&] {
    const FileCheck check = check_frame_file(path, read_patience);
    if (check.state == FileState::Missing) return;
    if (check.state != FileState::Sound) {
      msg::log(fmt::format("The results in {} cannot be read: {}", path, check.reason),
               check.state == FileState::Busy ? msg::LEVEL_WARNING : msg::LEVEL_DEBUG);
      return;
    }
    try {
      core::io::HDF5File file(path, source_or_stored(source));
      info = file.result_info();
    } catch (const std::exception& e) {
      msg::log(fmt::format("The results in {} cannot be read: {}", path, e.what()), msg::LEVEL_DEBUG);
    }
  });
  return info;
}

std::optional<core::Results> read_frame_results(const std::string& path, const std::string& source, int frame,
                                                int resolution, bool with_triangles) {
  std::optional<core::Results> results;
  with_frame_file_lock(path, [&] {
    const FileCheck check = check_frame_file(path, read_patience);
    if (check.state == FileState::Missing) return;
    if (check.state == FileState::Busy) throw busy_error(path, "its stored results were not read");
    if (check.state == FileState::Damaged) throw core::FileError("Cannot read results.", check.reason);
    core::io::HDF5File file(path, source_or_stored(source));
    if (frame < 0 || frame >= file.result_info().num_frames.value_or(0)) return;
    auto& info = file.result_info();
    if (!info.contains(resolution) || !info[resolution].domains[frame]) return;  // none recorded
    const auto mismatch = [&] {
      msg::log(fmt::format("The stored results of {}, frame {:d} at resolution {:d} do not match their digest; they "
                           "are computed again.",
                           source, frame + 1, resolution),
               msg::LEVEL_WARNING);
      results.reset();
    };
    if (!frame_matches_digest(path, frame, resolution)) return mismatch();
    results = file.getresults(frame, resolution, with_triangles);
    if (!results || !results->domains) return;
    if (with_triangles && !meshes_match_digest(path, *results)) return mismatch();
    try {
      const auto stored = h5::File::open(path, h5::File::Mode::ReadOnly);
      const auto group = stored.root().open_group("results").open_group(fmt::format("frame{}", frame)).open_group(
          fmt::format("resolution{}", resolution));
      if (!group.has_dataset("critical_domains")) return;
      const auto critical = group.read_i64("critical_domains").data;
      for (const auto index : critical) h5::check_range(index, 0, results->domains->number - 1, "a critical domain");
      results->domains->critical_domains = critical;
      check_plausible(*results);
    } catch (const std::exception& e) {
      results.reset();
      throw core::FileError("Cannot read results.", e.what());
    }
  });
  return results;
}

void append_frame_results(const std::string& path, const std::string& source, int num_frames,
                          const core::Results& results) {
  if (!results.atoms) throw core::ValueError("Results without atoms cannot be stored.");
  // Room for the frame is claimed before the file is touched: a write that
  // runs out of space half-way could leave a file that no longer opens.
  const std::uintmax_t bytes = frame_bytes(results);
  with_frame_file_lock(path, [&] {
    core::SpaceReservation room(path, 2 * bytes + (64 << 10), (512 << 10) + bytes / 8);
    h5::File file = open_for_append(path, results.frame);
    room.start_write(path);
    try {
      auto& root = file.root();
      core::io::ResultInfo info = current_info(root, source, num_frames);
      if (results.atoms->volume) info.volumestr = results.atoms->volume->to_string();
      if (write_frame(root, results)) {
        auto& frames = info[results.resolution];
        frames.domains.set(results.frame, results.domains->timestamp);
        // The group was replaced as a whole: kinds it no longer holds are not listed.
        set_or_clear(frames.surface_cavities, results.frame, results.surface_cavities);
        set_or_clear(frames.center_cavities, results.frame, results.center_cavities);
      }
      root.remove(std::string(partial_prefix) + "info");
      auto partial_info = root.create_group(std::string(partial_prefix) + "info");
      info.tohdf(partial_info);
      move_member(root, std::string(partial_prefix) + "info", "info");
      file.flush();
      file.close();
      room.finish_write(path);
    } catch (const std::exception& e) {
      // The kept room lets the library write what it holds of the file's
      // structure, so the frames stored before stay readable.
      room.release();
      try {
        file.close();
      } catch (const std::exception&) {
      }
      room.finish_write(path);
      const auto free = core::available_bytes(fs::path(path).parent_path());
      if (free && *free < 2 * bytes)
        throw core::DiskFullError(fmt::format(
            "Cannot store frame {} in {}: the file system is full ({} free, about {} needed); the frames stored "
            "before are kept",
            results.frame + 1, path, core::bytes_text(*free), core::bytes_text(bytes)));
      throw;
    }
  });
}

bool is_frame_file(const std::string& path) {
  try {
    const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    return root.has_group("info") && root.open_group("info").has_attribute("num_frames") &&
           !(root.has_group("atoms") && root.open_group("atoms").has("positions"));
  } catch (const std::exception&) {
    return false;
  }
}

FrameFileContents read_frame_file(const std::string& path) {
  FrameFileContents contents;
  const auto info = read_frame_info(path, "");
  if (!info) throw core::FileError("Cannot read file info.", path);
  contents.info = *info;
  const std::string source = info->sourcefilepath.value_or("");
  const int frames = info->num_frames.value_or(0);
  for (const int resolution : info->resolutions()) {
    const auto& recorded = contents.info[resolution];
    for (int frame = 0; frame < frames; ++frame) {
      if (!recorded.domains[frame]) continue;
      StoredFrame stored;
      stored.frame = frame;
      stored.resolution = resolution;
      try {
        const auto results = read_frame_results(path, source, frame, resolution);
        if (!results || !results->domains) {
          stored.problem = "its records do not match their digest";
        } else {
          stored.domains = results->domains->number;
          stored.critical_domains = static_cast<int>(results->domains->critical_domains.size());
          if (results->surface_cavities) stored.surface_cavities = results->surface_cavities->number;
          if (results->center_cavities) stored.center_cavities = results->center_cavities->number;
        }
      } catch (const std::exception& e) {
        stored.problem = e.what();
      }
      contents.frames.push_back(std::move(stored));
    }
  }
  return contents;
}

}  // namespace vitrel::pipeline
