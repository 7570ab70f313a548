/*
 * Reads and appends the results of single frames in a shared HDF5 file, holding the file's lock
 * for the whole of each access. An append opens or restarts the file, loads its bookkeeping, then
 * stores atoms, cavity records and finally the updated bookkeeping. Each group is filled under a
 * partial name and renamed when complete, so a final name stands for finished data. Bookkeeping
 * goes last so that it does not list records that are not yet in place.
 */
#include "pipeline/frame_store.hpp"

#include <chrono>
#include <filesystem>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "core/file_lock.hpp"
#include "core/hdf5.hpp"
#include "core/hdf5_layout.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/results_update.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;
namespace h5 = core::h5;
namespace msg = util::messages;

namespace {

// Writing one frame at resolution 1024 takes a while; other frames wait.
constexpr std::chrono::milliseconds lock_timeout{30 * 60 * 1000};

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

// The file to grow: the current one when it opens, else a new one (an
// unreadable current file is kept aside under a new name).
h5::File open_for_append(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return h5::File::create(path);
  try {
    if (h5::File::is_hdf5(path)) {
      auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
      // The parsed value is discarded: parsing here makes damaged bookkeeping throw inside this
      // try, so the file is set aside instead of failing later in the append.
      if (file.root().has_group("info")) core::io::ResultInfo(file.root().open_group("info"));
      return file;
    }
  } catch (const std::exception&) {
  }
  // Reached both for files that are not HDF5 and for those that threw. The rename must come before
  // the creation, which needs the path free.
  const fs::path kept = core::free_name_for(path, "damaged");
  fs::rename(path, kept);
  msg::log(fmt::format("The frame-wise results file {} could not be read; it was kept as {} and a new one was started.",
                       path.string(), kept.string()),
           msg::LEVEL_WARNING);
  return h5::File::create(path);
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

}  // namespace

// The lock is released when `work` returns or throws, so callers must finish with the file inside
// `work`.
void with_frame_file_lock(const std::string& path, const std::function<void()>& work) {
  const core::FileLock lock(core::lock_path_for(path), path, lock_timeout);
  work();
}

// Only reading is covered by the catch; an exception from taking the lock reaches the caller.
std::optional<core::io::ResultInfo> read_frame_info(const std::string& path, const std::string& source) {
  std::optional<core::io::ResultInfo> info;
  with_frame_file_lock(path, [&] {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    try {
      core::io::HDF5File file(path, source);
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
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    core::io::HDF5File file(path, source);
    // A file without a frame count is treated as having 0 frames, so any frame asked for is
    // absent.
    if (frame < 0 || frame >= file.result_info().num_frames.value_or(0)) return;
    results = file.getresults(frame, resolution, with_triangles);
    if (!results || !results->domains) return;
    try {
      // `critical_domains` is read directly from the resolution group, where
      // `append_frame_results` puts it, so the file is opened a second time here.
      const auto stored = h5::File::open(path, h5::File::Mode::ReadOnly);
      const auto group = stored.root().open_group("results").open_group(fmt::format("frame{}", frame)).open_group(
          fmt::format("resolution{}", resolution));
      // Without the dataset the results are still returned, with the critical domains left as
      // `getresults` gave them.
      if (!group.has_dataset("critical_domains")) return;
      const auto critical = group.read_i64("critical_domains").data;
      // Indices count from 0, so with 5 domains 0 to 4 pass. The check precedes the assignment,
      // and a bad index turns into a FileError for the whole read.
      for (const auto index : critical) h5::check_range(index, 0, results->domains->number - 1, "a critical domain");
      results->domains->critical_domains = critical;
    } catch (const std::exception& e) {
      throw core::FileError("Cannot read results.", e.what());
    }
  });
  return results;
}

void append_frame_results(const std::string& path, const std::string& source, int num_frames,
                          const core::Results& results) {
  // Checked before the lock is taken, so rejected results leave the file untouched.
  if (!results.atoms) throw core::ValueError("Results without atoms cannot be stored.");
  with_frame_file_lock(path, [&] {
    h5::File file = open_for_append(path);
    auto& root = file.root();
    core::io::ResultInfo info = current_info(root, source, num_frames);
    if (results.atoms->volume) info.volumestr = results.atoms->volume->to_string();

    const std::string frame = fmt::format("frame{}", results.frame);
    auto atoms_group = root.require_group("atoms");
    // Atoms already stored for the frame are kept and not compared with the new ones. The group's
    // presence is enough because it gets its final name only once filled.
    if (!atoms_group.has_group(frame)) {
      atoms_group.remove(partial_prefix + frame);  // left by a killed run
      auto partial = atoms_group.create_group(partial_prefix + frame);
      core::atoms_to_frame_group(*results.atoms, partial, atoms_group);
      move_member(atoms_group, partial_prefix + frame, frame);
    }

    // Without domains only atoms and bookkeeping are written; surface or center cavities passed
    // alone are not stored.
    if (results.domains) {
      auto frame_group = root.require_group("results").require_group(frame);
      const std::string name = fmt::format("resolution{}", results.resolution);
      frame_group.remove(partial_prefix + name);  // left by a killed run
      auto partial = frame_group.create_group(partial_prefix + name);
      // Absent cavity kinds become null pointers and are skipped in the loop, so no empty group is
      // created for them.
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
      // Replaces everything stored for this frame and resolution, including kinds the new results
      // lack.
      move_member(frame_group, partial_prefix + name, name);

      auto& frames = info[results.resolution];
      frames.domains.set(results.frame, results.domains->timestamp);
      // The group was replaced as a whole: kinds it no longer holds are not listed.
      set_or_clear(frames.surface_cavities, results.frame, results.surface_cavities);
      set_or_clear(frames.center_cavities, results.frame, results.center_cavities);
    }

    // The same partial-then-rename steps as for the records, now for the bookkeeping in the root
    // group.
    root.remove(std::string(partial_prefix) + "info");
    auto partial_info = root.create_group(std::string(partial_prefix) + "info");
    info.tohdf(partial_info);
    move_member(root, std::string(partial_prefix) + "info", "info");
    file.flush();
    // Closed while the lock is still held, so the next holder opens a completely written file.
    file.close();
  });
}

}  // namespace vitrel::pipeline
