/*
 * Opens a structure into a session, from its results file when a usable one exists and otherwise
 * from the structure file. open_structure settles the path, has vet_results_file judge an existing
 * file, then either reloads it or reads the atoms and finds their bonds. The session's path and
 * frame are set after that, and a new results file is written for the first frame.
 * structure_file_from_results serves the opposite start, from a results file alone: it writes out
 * the structure text kept inside, so that the structure can be opened by its path. Failures become
 * messages and return values, while a stop request leaves as util::Cancelled.
 */
#include "pipeline/session_opening.hpp"

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/io/file_replacement.hpp"
#include "core/io/input_file.hpp"
#include "core/results_file.hpp"
#include "pipeline/results_location.hpp"
#include "pipeline/session.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;
namespace msg = util::messages;

namespace {

util::Logger& logger() { return util::get_logger("pipeline.session"); }

}  // namespace

// Decides whether the results file may be read, and moves a damaged one out of the way. An empty
// `structure_path` means that the caller has just the results file, which changes the advice given
// to the user.
ResultsFileUse vet_results_file(const fs::path& results, const std::string& structure_path,
                                const OpeningPolicy& policy) {
  // A policy without a check function turns checking off, and a file this process remembers as
  // unchanged needs no new check.
  if (!policy.check_results_file || known_sound_results_file(results.string())) return ResultsFileUse::Read;
  const ResultsCheck check = policy.check_results_file(results);
  if (check.sound()) return ResultsFileUse::Read;
  if (check.checker_missing()) {
    msg::log(fmt::format("The results file checker \"{}\" could not be started ({}); \"{}\" is read without a "
                         "check.",
                         check.checker, check.outcome.error, results.string()),
             msg::LEVEL_WARNING);
    return ResultsFileUse::Read;
  }

  const std::string damage =
      fmt::format("The results file \"{}\" is damaged: reading it {}.", results.string(), check.what_happened());
  const std::string kept = damaged_file_name(results.string());
  std::error_code ec;
  // Renaming keeps the damaged file's contents and frees its name for a new results file.
  fs::rename(results, kept, ec);
  std::string next;
  ResultsFileUse use = ResultsFileUse::KeptAside;
  if (ec) {
    next = fmt::format("It could not be kept under a new name ({}), so nothing is opened. Move it away and open "
                       "the structure again.",
                       ec.message());
    // The damaged file still holds the name here, so going on would lead to a write over it; the
    // caller has to stop.
    use = ResultsFileUse::Refused;
  } else if (structure_path.empty()) {
    next = fmt::format("It is kept unchanged as \"{}\". Open the structure file to analyse the structure with a "
                       "new results file.",
                       kept);
  } else {
    next = fmt::format("It is kept unchanged as \"{}\". The structure is read from \"{}\" and a new results file "
                       "is written.",
                       kept, structure_path);
  }
  msg::log(damage + "<br>" + next, msg::LEVEL_ERROR);
  if (policy.report_damage) policy.report_damage(damage, next);
  return use;
}

std::optional<std::string> structure_file_from_results(const fs::path& results, const OpeningPolicy& policy) {
  // KeptAside and Refused both end here, because without a readable results file there is no
  // structure text to take out.
  if (vet_results_file(results, {}, policy) != ResultsFileUse::Read) return std::nullopt;
  core::ResultsFile file(results, core::ResultsFile::Mode::Read);
  if (!file.atoms || !file.atoms->original_file_data || !file.atoms->original_file_data->structure_text)
    throw core::FileError("Cannot read results.", "the file keeps no structure file");
  const auto& original = *file.atoms->original_file_data;
  // The name comes from the file: it must name a file in the results file's directory.
  const fs::path name(original.file_name);
  // A name such as "../model.xyz" or an absolute path differs from its own filename() and is
  // refused. "." and ".." equal theirs, so they need their own tests.
  if (name.empty() || name != name.filename() || name == "." || name == "..")
    throw core::FileError("Cannot read results.", "the kept structure file name is not a file name");
  const std::string kept = (results.parent_path() / original.file_name).string();
  // Already there as kept (a read-only share holding both): nothing to write.
  std::error_code ec;
  bool same = false;
  if (fs::is_regular_file(kept, ec)) {
    try {
      // A file that cannot be read counts as different, so the replacement below is tried and
      // reports its own failure.
      same = core::io::read_regular_file(kept) == *original.structure_text;
    } catch (const std::exception&) {
    }
  }
  if (!same) core::io::replace_regular_file(kept, *original.structure_text);
  msg::log(fmt::format("Using the hdf file, generated \"{}\".", kept), msg::LEVEL_INFO);
  return kept;
}

Opened open_structure(Session& session, core::io::InputFile& reader, const OpeningPolicy& policy,
                      util::Progress& progress, int frame) {
  const std::string& path = reader.path;
  const std::string name = fs::path(path).filename().string();
  const fs::path beside = core::results_path_for(path, frame);
  const fs::path results = results_location(path, session.results_dir, frame);
  // The paths differ only when results_location chose the per-user directory.
  if (results != beside) {
    msg::log(fmt::format("The folder of \"{}\" takes no new files: its results file is \"{}\".", name,
                         results.string()),
             msg::LEVEL_INFO);
    // Results kept beside it on a read-only share carry on in the user's copy.
    std::error_code ec;
    // An existing per-user copy is never overwritten, as it may hold newer results. If the copy
    // cannot be made, no exception is thrown and the exists() test below decides how to go on.
    if (!fs::exists(results, ec) && fs::is_regular_file(beside, ec)) fs::copy_file(beside, results, ec);
  }

  bool reload = fs::exists(results);
  if (reload) {
    switch (vet_results_file(results, path, policy)) {
      case ResultsFileUse::Read: break;
      // The damaged file has been renamed, so opening continues as if there were no results file.
      case ResultsFileUse::KeptAside: reload = false; break;
      case ResultsFileUse::Refused: return Opened::NotOpened;
    }
  }

  progress.check_stop();
  if (reload) {
    try {
      progress.step("Reading the results file");
      session.load_results(results, progress);
    } catch (const util::Cancelled&) {
      // Caught ahead of the general handler, so that a stop requested by the user is not reported
      // as an unreadable file.
      throw;
    } catch (const std::exception& e) {
      logger().error(fmt::format("Could not load {}\nError: {}", results.string(), e.what()));
      msg::log(fmt::format("Could not load the results file \"{}\":<br>{}<br>Move or repair it to open the "
                           "structure again.",
                           results.string(), e.what()),
               msg::LEVEL_ERROR);
      if (policy.report_refusal)
        policy.report_refusal(fmt::format("its results file \"{}\" cannot be read: {}", results.string(), e.what()));
      // There is no fallback to the structure file: for the first frame that would go on to write
      // a results file at the path of the one that could not be read.
      return Opened::NotOpened;
    }
  } else {
    try {
      progress.step("Reading the structure");
      auto atoms = std::make_shared<core::Atoms>(read_structure(reader, frame, policy.structure));
      progress.check_stop();
      progress.step("Finding the bonds");
      atoms->bonds();  // detected now, so the results file and the first drawing have them
      progress.check_stop();
      // Assigned after the last stop check, so a cancelled or failed read leaves the session's
      // previous atoms in place.
      session.atoms = std::move(atoms);
    } catch (const util::Cancelled&) {
      throw;
    } catch (const ElementsDeclined& e) {
      // Declining the elements is the user's choice, so it is logged as a warning and
      // report_refusal is not called.
      msg::log(fmt::format("\"{}\" is not loaded: {}.", name, e.what()), msg::LEVEL_WARNING);
      return Opened::NotOpened;
    } catch (const std::exception& e) {
      msg::log(fmt::format("\"{}\" is not loaded: {}", name, e.what()), msg::LEVEL_ERROR);
      if (policy.report_refusal) policy.report_refusal(e.what());
      return Opened::NotOpened;
    }
  }
  // These have to be set before create_results_file, which derives its path from `filepath`,
  // `results_dir` and `frame_index` and throws without a file path.
  session.filepath = path;
  session.frame_index = frame;
  // A reader that gives no frame count leaves 0, which display_name treats like a single frame.
  session.frame = reader.info().num_frames.value_or(0);
  // A later frame's results file is written with its first result: stepping
  // through a trajectory leaves no file per frame looked at.
  if (!reload && frame == 0) {
    try {
      progress.step("Writing the results file");
      session.create_results_file();
    } catch (const std::exception& e) {
      logger().error(fmt::format("Could not write {}\nError: {}", results.string(), e.what()));
      msg::log(fmt::format("Could not write the results file \"{}\": {}<br>Results computed now are not kept.",
                           results.string(), e.what()),
               msg::LEVEL_ERROR);
      // The session stays filled and usable; the return value tells the caller that nothing was
      // stored.
      return Opened::ReadNotSaved;
    }
  }
  // A later frame without a results file also returns Read, although no file was written for it.
  return reload ? Opened::Reloaded : Opened::Read;
}

}  // namespace vitrel::pipeline
