#pragma once
// Opening a structure for analysis: the one place that decides between
// reloading the structure's results file (beside it, or in the per-user
// results directory for a read-only folder: pipeline/results_location.hpp)
// and reading the structure file with a new results file. A results file this process did not write can first
// be checked by the caller's checker; a damaged one is kept under a new name,
// never overwritten. Outcomes are told through the message callbacks and the
// "pipeline.session" logger; the caller only learns what it got.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "pipeline/results_file_check.hpp"
#include "pipeline/structure_input.hpp"
#include "util/progress.hpp"

namespace vitrel::core::io {
class InputFile;
}

namespace vitrel::pipeline {

class Session;

struct OpeningPolicy {
  explicit OpeningPolicy(StructureOptions structure) : structure(std::move(structure)) {}

  StructureOptions structure;
  // Reads a results file this process did not write, e.g. in a child process
  // (check_results_file). Absent: the file is read here without a check.
  std::function<ResultsCheck(const std::filesystem::path& results)> check_results_file;
  // Shown a damaged results file's two sentences (what happened, what was done)
  // after they were logged; e.g. a message box.
  std::function<void(const std::string& damage, const std::string& next)> report_damage;
  // Told why a structure or its results file could not be read (the reason
  // only; it was logged with the file's name); e.g. for a warning box. Not
  // called when the user declined, e.g. the element dialog.
  std::function<void(const std::string& reason)> report_refusal;
};

enum class ResultsFileUse {
  Read,       // sound, or not checked: read it
  KeptAside,  // damaged and kept under a new name: the path is free for a new file
  Refused,    // damaged and could not be renamed: nothing may be opened
};

// What may be done with the existing results file `results`. `structure_path`
// names the structure file read instead of a damaged one (empty when the
// results file itself was given).
ResultsFileUse vet_results_file(const std::filesystem::path& results, const std::string& structure_path,
                                const OpeningPolicy& policy);

// A results file given as input stands for the structure file kept inside it:
// after the check, that file is written beside the results file (replacing one
// of that name) and its path returned; absent when the check kept the results
// file aside or refused it. FileError when the file keeps no structure file.
std::optional<std::string> structure_file_from_results(const std::filesystem::path& results,
                                                       const OpeningPolicy& policy);

enum class Opened {
  Reloaded,      // from the structure's results file
  Read,          // from the structure file; for frame 0 a new results file was written (a later
                 // frame's is written with its first result)
  ReadNotSaved,  // from the structure file; the new results file could not be written (logged)
  NotOpened,     // refused, declined or unreadable; logged
};

// Fills `session` with one frame of the structure of `reader` (a results file
// holds one structure: that frame's, core::results_path_for) and its stored
// results, and sets its file path, frame and frame count. The results file is
// where `session.results_dir` puts it (said in the log when not beside the
// structure; one beside it on a read-only share is copied there first). A
// stop requested on `progress` before the results file is written throws
// util::Cancelled and leaves the session and the files as they were; a
// damaged file already kept aside stays so.
Opened open_structure(Session& session, core::io::InputFile& reader, const OpeningPolicy& policy,
                      util::Progress& progress = util::no_progress(), int frame = 0);

}  // namespace vitrel::pipeline
