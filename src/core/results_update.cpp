#include "core/results_update.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/disk_space.hpp"
#include "core/errors.hpp"
#include "core/file_vetting.hpp"
#include "core/file_lock.hpp"
#include "core/io/file_replacement.hpp"
#include "core/results_file.hpp"
#include "core/stored_results.hpp"
#include "util/messages.hpp"

namespace vitrel::core {

namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent path, which cannot be opened or listed.
fs::path directory_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Temporaries of runs that were killed; only called under the lock, so no live
// writer of this file owns one.
void remove_stale_temporaries(const fs::path& path) {
  const std::string prefix = io::temporary_prefix(path);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory_of(path), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) fs::remove(entry.path(), ec);
  }
}

// Keeps the old file under its new name while it still stands at `path`: a
// second link when the file system has them, else a copy.
void keep_aside(const fs::path& path, const fs::path& kept) {
  if (::link(path.c_str(), kept.c_str()) != 0) {
    fs::copy_file(path, kept);
    io::flush_to_disk(kept);
  }
  io::flush_to_disk(directory_of(path), true);
  h5::notify_write();
}

// The slash test keeps names with a common start apart: atoms lies above atoms/bond_lengths but
// not above atoms_old/x.
bool starts_below(const std::string& member, const std::string& replaced) {
  return replaced.size() > member.size() && replaced.compare(0, member.size(), member) == 0 &&
         replaced[member.size()] == '/';
}

// Copies every member of `from` into `to` except the replaced ones; a group
// that holds a replaced member is recreated and copied member by member.
void copy_members(const h5::Group& from, h5::Group& to, const std::string& prefix,
                  const std::vector<std::string>& replaced) {
  from.copy_attributes(to);
  for (const auto& name : from.members()) {
    const std::string member = prefix.empty() ? name : prefix + "/" + name;
    if (std::find(replaced.begin(), replaced.end(), member) != replaced.end()) continue;
    const bool holds_replaced = std::any_of(replaced.begin(), replaced.end(),
                                            [&](const std::string& r) { return starts_below(member, r); });
    if (holds_replaced && from.has_group(name)) {
      auto group = to.create_group(name);
      copy_members(from.open_group(name), group, member, replaced);
    } else {
      from.copy_member(name, to);
    }
  }
}

std::atomic<std::chrono::milliseconds::rep> lock_timeout_ms{10000};

}  // namespace

std::chrono::milliseconds default_lock_timeout() { return std::chrono::milliseconds(lock_timeout_ms.load()); }

void set_default_lock_timeout(std::chrono::milliseconds timeout) { lock_timeout_ms.store(timeout.count()); }

std::string UpdateOutcome::message(const fs::path& path) const {
  if (!kept) return "";
  return fmt::format("The results file {} {}; it was kept as {} and a new one was started.", path.string(),
                     kept->reason, kept->path.string());
}

fs::path lock_path_for(const fs::path& path) {
  return directory_of(path) / ("." + path.filename().string() + ".vitrel-lock");
}

fs::path free_name_for(const fs::path& path, const std::string& kind) {
  const std::string stem = path.stem().string(), extension = path.extension().string();
  for (int n = 1;; ++n) {
    const fs::path candidate = directory_of(path) / fmt::format("{}.{}-{}{}", stem, kind, n, extension);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken. For
    // model.hdf5 and the kind previous, the first candidate is model.previous-1.hdf5.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

UpdateOutcome update_file(const fs::path& path, const FileUpdate& update, const UpdateOptions& options) {
  const FileLock lock(lock_path_for(path), path, options.lock_timeout);
  remove_stale_temporaries(path);

  UpdateOutcome outcome;
  bool has_base = false;
  if (fs::exists(path)) {
    std::optional<SetAside> aside = update.check ? update.check(path) : std::nullopt;
    if (aside) outcome.kept = KeptFile{free_name_for(path, aside->kind), aside->reason};
    else has_base = true;
  }
  if (has_base && !update.write) return outcome;

  io::FileReplacement replacement(path);
  const fs::path& temporary = replacement.temporary();
  // The new file is the old one's members plus the new content; room for
  // both is claimed before it is started (a write that fails on a full disk
  // can leave the library unable to close the file, which crashes at exit).
  std::optional<SpaceReservation> room;
  {
    std::error_code ec;
    const std::uintmax_t current = has_base && update.keep_others ? fs::file_size(path, ec) : 0;
    std::uintmax_t content = options.content_bytes.value_or(0);
    if (!options.content_bytes) {
      try {
        auto estimate = h5::File::create_in_memory();
        if (!(has_base && update.keep_others) && update.keep_others && update.start_new) update.start_new(estimate);
        if (update.write) update.write(estimate);
        estimate.flush();
        content = estimate.size();
      } catch (const std::exception&) {
        // The real write reports what is wrong with the content.
      }
    }
    room.emplace(path, (ec ? 0 : current) + content + (64u << 10), (256u << 10) + content / 8);
  }
  {
    h5::File file = h5::File::create(temporary);
    room->start_write(temporary);
    try {
      if (has_base && update.keep_others) {
        const h5::File current = h5::File::open(path, h5::File::Mode::ReadOnly);
        copy_members(current.root(), file.root(), "", update.replaced);
      } else if (update.keep_others && update.start_new) {
        update.start_new(file);
      }
      if (update.write) update.write(file);
      file.close();
    } catch (const std::exception& e) {
      // Closing writes what the library still holds of the file; on a full
      // disk that fails too and leaves the library in a state that crashes
      // the program at exit. The doomed file's space is freed first.
      const auto free = available_bytes(directory_of(path));
      ::truncate(temporary.c_str(), 0);
      room->release();
      try {
        file.close();
      } catch (const std::exception&) {
      }
      if (free && *free < (1u << 20))
        throw DiskFullError(fmt::format("Cannot write {}: the file system is full ({} free); the file is unchanged",
                                        path.string(), bytes_text(*free)));
      throw;
    }
  }
  room->finish_write(temporary);
  room->release();
  replacement.commit([&] {
    h5::notify_write();
    if (outcome.kept) keep_aside(path, outcome.kept->path);
  });
  h5::notify_write();
  remember_sound_file(path);
  return outcome;
}

void copy_file_in_memory(const fs::path& path) {
  const h5::File current = h5::File::open(path, h5::File::Mode::ReadOnly);
  h5::File copy = h5::File::create_in_memory(path.filename().string() + ".copy");
  copy_members(current.root(), copy.root(), "", {});
  copy.close();
}

bool same_structure(const Atoms* stored, const Atoms* given) {
  // If either is null, they match only when both are: a file without atoms fits a caller without
  // atoms.
  if (!stored || !given) return stored == given;
  if (stored->number != given->number || stored->elements != given->elements) return false;
  const std::string stored_cell = stored->volume ? stored->volume->to_string() : "NON";
  const std::string given_cell = given->volume ? given->volume->to_string() : "NON";
  if (stored_cell != given_cell) return false;
  // Has to come before the maximum below, which Eigen does not define for an empty matrix.
  if (stored->number == 0) return true;
  // Minimum-image differences: an atom on a face may come back one cell away.
  const Positions differences = stored->volume ? stored->volume->get_distance(stored->positions, given->positions)
                                               : Positions(given->positions - stored->positions);
  // Compares the largest displacement of a single atom, row by row, so the same atoms in another
  // order count as another structure.
  return differences.rowwise().norm().maxCoeff() <= 1e-6;
}

UpdateOutcome update_results_file(const fs::path& path, const Atoms* atoms, std::vector<std::string> replaced,
                                  bool keep_others, std::function<void(h5::File&)> write,
                                  const UpdateOptions& options) {
  FileUpdate update;
  update.replaced = std::move(replaced);
  update.keep_others = keep_others;
  update.write = std::move(write);
  // Any standard exception while reading becomes a reason to set the file aside, not an error for
  // the caller. Capturing the bare pointer works because update_file runs the callbacks before
  // this function returns.
  update.check = [atoms](const fs::path& current) -> std::optional<SetAside> {
    try {
      const StoredResults stored = read_stored_results(current);
      if (!same_structure(stored.file->atoms.get(), atoms)) return SetAside{"previous", "holds another structure"};
      return std::nullopt;
    } catch (const std::exception& e) {
      return SetAside{"damaged", fmt::format("cannot be read ({})", e.what())};
    }
  };
  if (atoms) update.start_new = [atoms](h5::File& file) { write_structure_part(file.root(), *atoms); };
  const auto outcome = update_file(path, update, options);
  if (outcome.kept) util::messages::log(outcome.message(path), util::messages::LEVEL_WARNING);
  return outcome;
}

}  // namespace vitrel::core
