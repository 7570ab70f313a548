/*
 * Decides whether a file must be checked before it is read, and keeps the process-wide memory
 * behind that decision. A read goes through vet_before_reading, which skips the installed vetter
 * when the file's current stamp matches the remembered one. One mutex guards both the vetter and
 * the map of stamps.
 */
#include "core/file_vetting.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace vitrel::core {

namespace fs = std::filesystem;

namespace {

// Identity and state of a file: the same path may later name another file
// (an atomic replacement), and a file may be rewritten in place.
struct Stamp {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
  // Leaves out device and inode because the map lookup has already matched them. The change time
  // also reveals a rewrite whose modification time was set back.
  bool same_state(const Stamp& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// Follows symbolic links, so a link and its target share one stamp; a missing or non-regular file
// has none.
std::optional<Stamp> stamp_of(const fs::path& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return Stamp{s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
}

std::mutex mutex;
FileVetter installed;
std::map<std::pair<dev_t, ino_t>, Stamp>& sound_files() {
  static std::map<std::pair<dev_t, ino_t>, Stamp> files;
  return files;
}

}  // namespace

const char* vetted_kind_name(VettedKind kind) {
  switch (kind) {
    case VettedKind::Results: return "results";
    case VettedKind::DiscretizationCache: return "discretization";
    case VettedKind::FrameWise: return "frames";
  }
  return "results";
}

DamagedFileError::DamagedFileError(const fs::path& path_, const std::string& what_happened)
    : FileError("Cannot read results.", "the file '" + path_.string() + "' is damaged: reading it " + what_happened),
      path(path_) {}

void set_file_vetter(FileVetter vetter) {
  std::lock_guard lock(mutex);
  installed = std::move(vetter);
}

bool has_file_vetter() {
  std::lock_guard lock(mutex);
  return static_cast<bool>(installed);
}

void vet_before_reading(const fs::path& path, VettedKind kind) {
  FileVetter vetter;
  {
    // The vetter is copied so that the lock is free again below: known_sound_file takes the same
    // non-recursive mutex, and a slow check must not block other threads.
    std::lock_guard lock(mutex);
    vetter = installed;
  }
  if (!vetter || known_sound_file(path)) return;
  // A normal return records nothing here; only remember_sound_file does that.
  vetter(path, kind);
}

void remember_sound_file(const fs::path& path) {
  const auto stamp = stamp_of(path);
  if (!stamp) return;
  std::lock_guard lock(mutex);
  sound_files()[{stamp->device, stamp->inode}] = *stamp;
}

bool known_sound_file(const fs::path& path) {
  const auto stamp = stamp_of(path);
  if (!stamp) return false;
  std::lock_guard lock(mutex);
  const auto found = sound_files().find({stamp->device, stamp->inode});
  return found != sound_files().end() && found->second.same_state(*stamp);
}

void forget_sound_files() {
  std::lock_guard lock(mutex);
  sound_files().clear();
}

fs::path damaged_file_name(const fs::path& path) {
  for (int n = 1;; ++n) {
    const fs::path candidate =
        path.parent_path() / (path.stem().string() + ".damaged-" + std::to_string(n) + path.extension().string());
    std::error_code ec;
    // Looks at the link itself, so a dangling symlink also counts as a taken name. The name is not
    // reserved.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace vitrel::core
