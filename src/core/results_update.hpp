#pragma once
// Every change of a results file goes through here, so that a user's file is
// never modified in place: under an advisory lock on a lock file beside it, the
// new file is written beside the old one (a copy of the old file's other
// members plus the new content, or a file written anew), flushed to disk and
// renamed over the old one. Until that rename the old file is the result; a
// killed run leaves at most a recognisable temporary file, which the next
// update of the same file removes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/hdf5.hpp"

namespace vitrel::core {

class Atoms;

// The lock wait of updates that do not choose their own: 10 s, unless a test
// harness shortened it for the whole process (the save tests' command line).
std::chrono::milliseconds default_lock_timeout();
void set_default_lock_timeout(std::chrono::milliseconds timeout);

struct UpdateOptions {
  // How long to wait for another process that writes the same file.
  std::chrono::milliseconds lock_timeout = default_lock_timeout();
  // About how many bytes the new content takes (stored_bytes of its records),
  // for the room claimed before writing. Absent: the content is written into
  // memory once to measure it, which suits small content only.
  std::optional<std::uintmax_t> content_bytes;
};

// Why the current file cannot be the start of the new one; it is then kept
// under a new name ("<stem>.<kind>-<n><ext>") and the new file starts empty.
struct SetAside {
  std::string kind;    // "previous" (another structure) or "damaged" (unreadable)
  std::string reason;  // for the message
};

// The file that stood at the path, when the update moved it aside.
struct KeptFile {
  std::filesystem::path path;
  std::string reason;
};

struct UpdateOutcome {
  std::optional<KeptFile> kept;
  // "" when nothing was moved aside, else a sentence naming both files.
  std::string message(const std::filesystem::path& path) const;
};

struct FileUpdate {
  // Members written by this update ("pdf", "atoms/bond_lengths"): never copied
  // from the current file.
  std::vector<std::string> replaced;
  // True: the new file starts as a copy of every other member of the current
  // file. False: it is written anew.
  bool keep_others = true;
  // Judges the current file (read under the lock); absent keeps it as the base.
  std::function<std::optional<SetAside>(const std::filesystem::path&)> check;
  // What a new file needs before `write` when there is no current file to
  // start from (the structure part of a results file).
  std::function<void(h5::File&)> start_new;
  // The new content. Without one, a current file that passed the check is left
  // as it is.
  std::function<void(h5::File&)> write;
};

UpdateOutcome update_file(const std::filesystem::path& path, const FileUpdate& update,
                          const UpdateOptions& options = {});

// Copies every member and attribute of the file into a file held in memory,
// as an update copies them into its new file: the child-process check does it
// so that an update cannot meet a part of the file no reader touched.
void copy_file_in_memory(const std::filesystem::path& path);

// A results-file update: the current file is read through the same checks as
// every reader, and it is the base only when it holds the same structure as
// `atoms` (atom count, elements, cell, positions). The structure part of a
// new file is written from `atoms`.
UpdateOutcome update_results_file(const std::filesystem::path& path, const Atoms* atoms,
                                  std::vector<std::string> replaced, bool keep_others,
                                  std::function<void(h5::File&)> write, const UpdateOptions& options = {});

// Same atom count, element symbols and cell string, and positions equal to
// within 1e-6 A up to whole cell translations (a reloaded structure is wrapped
// into its cell again). Two absent structures are the same.
bool same_structure(const Atoms* stored, const Atoms* given);

// Names beside `path` (model.hdf5): ".model.hdf5.vitrel-lock" and the first
// free "model.<kind>-<n>.hdf5" (the new file is written as io::FileReplacement
// names its temporaries).
std::filesystem::path lock_path_for(const std::filesystem::path& path);
std::filesystem::path free_name_for(const std::filesystem::path& path, const std::string& kind);

}  // namespace vitrel::core
