// vitrel-cli angles FILE: bond-angle distributions per element triplet (end,
// centre, end) of the bond network, optionally exported as text (--out) and
// stored as the bond_angle group in the results file (--save).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <optional>
#include <fmt/format.h>

#include "cli/batch_ranks.hpp"
#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/frames_run.hpp"
#include "cli/validators.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "computation/bond_angles.hpp"
#include "computation/input_checks.hpp"
#include "computation/ring_progress.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "pipeline/local_structure.hpp"
#include "pipeline/session.hpp"
#include "util/version.hpp"

namespace vitrel::cli {

namespace {

// Filled by CLI11 while the command line is parsed and read by run_angles() afterwards. The
// initial values are the defaults a run gets without the matching option. `frame` counts in a
// single-structure run; with --frames the selection in `frames` takes its place.
struct AnglesOptions {
  std::string file, elements, out;
  int frame = 0;
  int bins = 50;
  bool sine = false;
  bool save = false;
  std::vector<std::string> bonds;
  FramesOptions frames;
};

// Rows as stored (normalised to sum 1), divided by each bin's solid-angle
// share for --sine (evenly spread directions read 1).
double shown(const core::BondAngleGroup& ba, std::size_t t, std::size_t k, bool sine) {
  double y = ba.ncth(t, k);
  // The last argument is one less than the number of stored angles, so the final row has k equal
  // to it: a group with 51 angles passes 50, and k runs from 0 to 50.
  if (sine) y = computation::sine_corrected(y, static_cast<int>(k), static_cast<int>(ba.cth.size()) - 1);
  return y;
}

// Builds the whole table in memory, one row per angle and one column per triplet, and opens the
// file once the text is complete. The header's last part tells a reader which of the two scalings
// the columns have.
void write_rows(const std::string& path, const core::BondAngleGroup& ba, bool sine, const std::string& data_name) {
  std::string text = fmt::format("#  computed by VITREL ver.{} \n# {}\n# angle (degree)", vitrel::version, data_name);
  for (const auto& name : ba.trios) text += ", " + name;
  text += sine ? " (intensity / solid angle, isotropic = 1)\n" : " (intensity, each column sums to 1)\n";
  for (std::size_t k = 0; k < ba.cth.size(); ++k) {
    text += fmt::format("{:>10.7f}", ba.cth[k]);
    for (std::size_t t = 0; t < ba.trios.size(); ++t) text += fmt::format(", {:>10.7f}", shown(ba, t, k, sine));
    text += "\n";
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw core::FileSystemError(fmt::format("Cannot write {}", path));
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first in the condition so that it runs even after a short write; with the
  // operands swapped, the short circuit of || would leave the file open. Its own result matters
  // too, since buffered data may reach the disk, and fail to, as late as here.
  if (std::fclose(file) != 0 || !ok) throw core::FileSystemError(fmt::format("Cannot write {}", path));
}

// Works in two halves. The first fills `session` and `loaded` by one of two routes, averaging over
// frames or counting one structure; the second prints, exports and saves without caring which
// route ran, apart from the frame-specific extras guarded by `frames`.
void run_angles(const AnglesOptions& options) {
  // Checked before a structure is read, so a bad --bins value stops the run before any work
  // starts.
  computation::check_bin_count(options.bins, computation::max_angle_bins, "--bins");
  // With --frames, ranks under mpirun share the frames. Otherwise they share
  // the centre atoms of one structure: every rank reads it and counts its
  // share, rank 0 sums the counts, finishes, prints and saves. A failure before
  // the sum is reported once, by the lowest rank that failed.
  std::optional<FrameRecords<core::BondAngleGroup>> frames;
  if (options.frames.given()) {
    const int bins = options.bins;
    // The callback gives each frame a Session and a copy of the atoms of its own, so nothing
    // carries over from one frame to the next. `bins` is captured by value.
    frames = analyse_frames<core::StoredBondAngle>(
        options.frames, {options.file, options.elements, options.bonds}, fmt::format("bond_angle bins {}", bins),
        [bins](const core::Atoms& atoms, util::Progress& progress) {
          pipeline::Session frame;
          frame.atoms = std::make_shared<core::Atoms>(atoms);
          return pipeline::calculate_bond_angle(frame, bins, false, progress);
        });
    if (!frames) return;  // an MPI rank other than 0: its frames are stored
  }
  // Declared outside the branches because the report below still needs the reader's path. Both
  // branches move the atoms out of it, so from then on the atoms must be taken from `session`.
  std::optional<LoadedStructure> loaded;
  pipeline::Session session;
  if (frames) {
    // Frame 0 stands in as the structure of the report (path and atom count); the distributions
    // themselves come from the average of the frame records.
    loaded.emplace(load_structure(options.file, 0, options.elements, options.bonds));
    session.filepath = options.file;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(std::move(loaded->atoms));
    session.bond_angle.emplace(pipeline::average_bond_angles(frames->records));
  } else {
    // Lives for this branch alone: where it joined MPI itself, its destructor leaves MPI at the
    // closing brace, before rank 0 prints, exports and saves.
    BatchRanks ranks;
    std::vector<std::int64_t> counts;
    std::exception_ptr error;
    // An exception must not leave this block directly. A rank that did so would skip the
    // collective calls below and the other ranks would wait for it, so the exception is kept until
    // the ranks have compared notes.
    try {
      loaded.emplace(load_structure(options.file, options.frame, options.elements, options.bonds));
      session.filepath = options.file;
      session.frame_index = options.frame;
      session.results_dir = config::configured_result_dir();
      session.atoms = std::make_shared<core::Atoms>(std::move(loaded->atoms));
      util::Progress quiet;
      computation::ConsoleProgressBar bar("Bond angles");
      // Rank 0 alone draws a bar; the others count with a silent Progress, yet can be stopped
      // through it in the same way. The cast gives both arms of the conditional one type.
      util::Progress& progress = ranks.rank() == 0 ? static_cast<util::Progress&>(bar) : quiet;
      const StopOnInterrupt stop(progress);
      counts = computation::triplet_counts(*session.atoms, options.bins, nullptr, {ranks.rank(), ranks.size()},
                                           progress);
    } catch (...) {
      error = std::current_exception();
    }
    // Collective, so ranks that succeeded call it too. If ranks 2 and 3 of 4 fail, `failed` is 2
    // everywhere: rank 2 rethrows its error, and ranks 0, 1 and 3 return without a message.
    if (const int failed = ranks.first_failure(error != nullptr); failed >= 0) {
      if (failed == ranks.rank()) std::rethrow_exception(error);
      return;
    }
    // Reached when no rank failed. Afterwards rank 0 holds the full counts while the others still
    // have just their own share, which is why they return here.
    ranks.sum_to_root(counts);
    if (ranks.rank() != 0) return;
    // Rows without sine division, as the window stores them.
    session.bond_angle.emplace(computation::bond_angle_group(
        *session.atoms, computation::triplets_from_counts(*session.atoms, options.bins, false, counts)));
  }
  const core::Atoms& atoms = *session.atoms;
  const core::BondAngleGroup& ba = *session.bond_angle;

  Json& doc = json_document();
  // With the default 50 bins this is 180 / 50 = 3.6 degrees.
  const double step = 180.0 / static_cast<double>(ba.nth);
  text("File:            {}\n", loaded->reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Bins:            {} (step {} degree)\n", ba.nth, step);
  doc["file"] = loaded->reader->path;
  doc["atoms"] = atoms.number;
  doc["bins"] = ba.nth;
  doc["bin_width_deg"] = step;
  if (frames) {
    text("{}: the distributions are their mean\n", frames_line(frames->frames, frames->reused));
    doc["frames"] = frames->frames;
    doc["frames_reused"] = frames->reused;
  }
  Json triplets = Json::object();
  if (ba.trios.empty()) {
    note("There is no triplet! Check the bond setting.\n");
  } else {
    text("{:<12} {:>14} {:>14}\n", "triplet", "mean (deg)", "most probable");
    for (std::size_t t = 0; t < ba.trios.size(); ++t) {
      // The stored rows sum to 1, so the weighted sum of the angles is the mean without a further
      // division. The strict > keeps the first of equal maxima: 0.2, 0.4, 0.4 gives k = 1. Both
      // numbers use the stored rows, so --sine does not change them.
      double mean = 0;
      std::size_t top = 0;
      for (std::size_t k = 0; k < ba.cth.size(); ++k) {
        mean += ba.ncth(t, k) * ba.cth[k];
        if (ba.ncth(t, k) > ba.ncth(t, top)) top = k;
      }
      text("{:<12} {:>14.3f} {:>14.3f}\n", ba.trios[t], mean, ba.cth[top]);
      triplets[ba.trios[t]] = {{"mean_deg", mean}, {"most_probable_deg", ba.cth[top]}};
    }
  }
  doc["triplets"] = triplets;
  if (!options.out.empty()) {
    const std::string path = options.out + "_bond_angles.txt";
    write_rows(path, ba, options.sine, std::filesystem::path(options.file).filename().string());
    note("Wrote {}\n", path);
    if (frames) {
      // `frames` and `records` run in parallel, so k picks a frame number and its distributions
      // together. Frame 12 goes to PREFIX_frame000012_bond_angles.txt.
      for (std::size_t k = 0; k < frames->frames.size(); ++k)
        write_rows(options.out + fmt::format("_frame{:06d}_bond_angles.txt", frames->frames[k]), frames->records[k],
                   options.sine, std::filesystem::path(options.file).filename().string());
      note("Wrote {}_frameNNNNNN_bond_angles.txt for each frame (NNNNNN from 0)\n", options.out);
    }
  }
  if (options.save) {
    save_bond_lengths(options.file, session.frame_index, atoms, options.bonds);
    // With --frames the per-frame records are saved together with their mean `ba`; otherwise the
    // session stores the single group it holds.
    const auto outcome =
        frames ? save_frames_group<core::StoredBondAngleFrames>(session, *frames, ba) : session.save_bond_angle();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the {} group in {}\n", frames ? core::StoredBondAngleFrames::name : "bond_angle",
               results.string());
  }
}

}  // namespace

void add_angles_command(CLI::App& app) {
  // CLI11 keeps references to the fields and writes them during parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then.
  auto opt = std::make_shared<AnglesOptions>();
  CLI::App* cmd = app.add_subcommand("angles",
                                     "Bond-angle distributions per element triplet; under mpirun the ranks share "
                                     "the centre atoms of one structure");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--bins", opt->bins, "Number of angle bins over 0 ... 180 degrees (1 ... 10000)")
      ->capture_default_str();
  cmd->add_option("--out", opt->out, "Write the distributions to PREFIX_bond_angles.txt");
  cmd->add_flag("--sine", opt->sine,
                "Divide the exported distributions by the solid angle of each bin (evenly spread directions read 1)");
  cmd->add_flag("--save", opt->save, "Store the bond_angle group in the results file of FILE");
  add_bond_option(cmd, opt->bonds);
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_frames_options(cmd, opt->frames);
  add_json_flag(cmd);
  cmd->callback([opt] { run_angles(*opt); });
}

}  // namespace vitrel::cli
