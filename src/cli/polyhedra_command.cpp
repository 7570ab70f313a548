// vitrel-cli polyhedra FILE --center Si --corner O --rmax 2.0: coordination
// polyhedra of one element pair, the tetrahedral order q of the four-cornered
// ones with its histogram, optionally every q as text (--out) and the
// tetrahedra group in the results file (--save).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/frames_run.hpp"
#include "cli/validators.hpp"
#include "computation/input_checks.hpp"
#include "computation/polyhedra.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "pipeline/local_structure.hpp"
#include "pipeline/session.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// Far beyond what a histogram of q over 0 ... 1 can show.
constexpr int max_q_bins = 10000;

// The parser fills these fields and run_polyhedra reads them. rmax_text stays as typed, so a
// cutoff entered as 2.0 is shown as 2.0; the number is parsed from it before either kind of run
// starts.
struct PolyhedraOptions {
  std::string file, elements, center, corner, rmax_text, out;
  int frame = 0;
  int bins = 10;
  bool save = false;
  std::vector<std::string> bonds;
  FramesOptions frames;
};

// Takes the first list of the group, which is enough because both callers calculate one
// centre-corner pair. Indices count from 0 in memory and are written from 1, so index 0 becomes
// atom 1. The whole text is built before the file is opened.
void write_q(const std::string& path, const core::TetrahedraGroup& group) {
  std::string text = "# centre atom (from 1), q\n";
  for (std::size_t k = 0; k < group.list_q[0].size(); ++k)
    text += fmt::format("{} {}\n", group.list_idx_center[0][k] + 1, util::repr_double(group.list_q[0][k]));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw core::FileSystemError(fmt::format("Cannot write {}", path));
  // The result is kept rather than tested at once, so that fclose runs even after a short write.
  // fclose has its own test because buffered bytes may reach the disk only then, and a full disk
  // can show up there.
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !ok) throw core::FileSystemError(fmt::format("Cannot write {}", path));
}

// Each frame's tetrahedra; the q histogram as mean tetrahedra per frame.
void run_polyhedra_over_frames(const PolyhedraOptions& options, double rmax) {
  // Refused before any frame is analysed, so a long run cannot end in this error.
  if (options.save) throw core::ValueError("--save stores one frame's tetrahedra; with --frames use --out for every frame.");
  const computation::CenterCorner pair{options.center, options.corner, options.rmax_text, rmax};
  // The text, for example "tetrahedra Si O 2.0", names the choices the tetrahedra depend on. The
  // bin count is left out because the histogram is made further down from the returned q values.
  // The cutoff enters as typed, so 2.0 and 2.00 give different texts.
  auto frames = analyse_frames<core::StoredTetrahedra>(
      options.frames, {options.file, options.elements, options.bonds},
      fmt::format("tetrahedra {} {} {}", options.center, options.corner, options.rmax_text),
      [pair](const core::Atoms& atoms, util::Progress&) {
        // Tested inside the callback because each frame brings its own atoms and cell.
        if (!atoms.grid())
          throw core::ValueError("Polyhedra need a periodic cell with lattice vectors (the structure has none).");
        // A session for this one frame, dropped when the callback returns. The lambda's deduced
        // return type is a plain value, so the tetrahedra are handed out as an object of their own
        // and do not refer into the session.
        pipeline::Session frame;
        frame.atoms = std::make_shared<core::Atoms>(atoms);
        return pipeline::calculate_tetrahedra(frame, {pair});
      });
  if (!frames) return;  // an MPI rank other than 0: its frames are stored
  Json& doc = json_document();
  text("File:            {}\n", options.file);
  text("Polyhedra:       {} centres, corners {} within {} A\n", pair.center, pair.corner, options.rmax_text);
  text("{}\n", frames_line(frames->frames, frames->reused));
  doc["file"] = options.file;
  doc["center"] = pair.center;
  doc["corner"] = pair.corner;
  doc["rmax_A"] = rmax;
  doc["frames"] = frames->frames;
  doc["frames_reused"] = frames->reused;
  // Fractions, not whole numbers: each tetrahedron adds one over the number of frames. With 4
  // frames that is 0.25, so 6 tetrahedra in a bin over the whole run show as 1.5 per frame.
  std::vector<double> counts(static_cast<std::size_t>(options.bins), 0.0);
  double below = 0, sum = 0;
  std::size_t all = 0;
  const double w = 1.0 / static_cast<double>(frames->frames.size());
  Json per_frame = Json::array();
  for (std::size_t f = 0; f < frames->frames.size(); ++f) {
    const auto& q = frames->records[f].list_q[0];
    double frame_sum = 0;
    for (double v : q) {
      frame_sum += v;
      // Negative q must be sorted out first: the cast cuts towards zero, so with 10 bins -0.05
      // would become -0.5 and land in bin 0. The min keeps q = 1 in range: 1 * 10 gives 10, which
      // is moved to the last bin, 9.
      if (v < 0) below += w;
      else counts[static_cast<std::size_t>(std::min(options.bins - 1, static_cast<int>(v * options.bins)))] += w;
    }
    // Sums over tetrahedra, not over frame means, so frames with more tetrahedra weigh more. One
    // tetrahedron with q 1.0 in one frame and three with 0.6 in another give 2.8 / 4 = 0.7, not
    // 0.8.
    sum += frame_sum;
    all += q.size();
    // A frame without tetrahedra gets mean 0 instead of a division by zero; the count beside it
    // tells this from a real mean of 0.
    const double frame_mean = q.empty() ? 0.0 : frame_sum / static_cast<double>(q.size());
    text("frame {:>6d}: {} tetrahedra, mean q {:.6f}\n", frames->frames[f], q.size(), frame_mean);
    per_frame.push_back({{"frame", frames->frames[f]}, {"tetrahedra", q.size()}, {"mean_q", frame_mean}});
  }
  doc["per_frame"] = per_frame;
  doc["tetrahedra"] = all;
  // Stays null when no frame has a tetrahedron, so the key is present in either case.
  doc["mean_q"] = nullptr;
  if (all) {
    text("q:               mean {:.6f} over the {} tetrahedra of all frames\n", sum / static_cast<double>(all), all);
    doc["mean_q"] = sum / static_cast<double>(all);
  }
  text("{:>9} {:>9} {:>12}\n", "q from", "to", "per frame");
  // The row starts at -3, the lowest value q can take. It is left out of the text when empty,
  // while the JSON key is written regardless.
  if (below > 0) text("{:>9} {:>9.3f} {:>12.4f}\n", "-3", 0.0, below);
  doc["below_zero_per_frame"] = below;
  Json histogram = Json::array();
  for (int k = 0; k < options.bins; ++k) {
    // Both edges are computed from k rather than by adding up a step, so rounding errors do not
    // grow and one bin's end equals the next one's start.
    const double from = static_cast<double>(k) / options.bins, to = static_cast<double>(k + 1) / options.bins;
    text("{:>9.3f} {:>9.3f} {:>12.4f}\n", from, to, counts[static_cast<std::size_t>(k)]);
    histogram.push_back({{"q_from", from}, {"q_to", to}, {"per_frame", counts[static_cast<std::size_t>(k)]}});
  }
  doc["histogram"] = histogram;
  if (!options.out.empty()) {
    // File names use the frame number, not the position in the list: frame 12 goes to
    // PREFIX_frame000012_q.txt even if it is the second one analysed.
    for (std::size_t f = 0; f < frames->frames.size(); ++f)
      write_q(options.out + fmt::format("_frame{:06d}_q.txt", frames->frames[f]), frames->records[f]);
    note("Wrote {}_frameNNNNNN_q.txt for each frame (NNNNNN from 0)\n", options.out);
  }
}

void run_polyhedra(const PolyhedraOptions& options) {
  // Writing the test as !(x > 0) also refuses NaN, for which every comparison is false; isfinite
  // then refuses infinity.
  const auto rmax = util::parse_double(options.rmax_text);
  if (!rmax || !(*rmax > 0) || !std::isfinite(*rmax))
    throw core::ValueError(fmt::format("--rmax must be a positive number, not '{}'.", options.rmax_text));
  // Checked before the branch, because both kinds of run use the bin count as a vector size and as
  // a divisor.
  computation::check_bin_count(options.bins, max_q_bins, "--bins");
  if (options.frames.given()) return run_polyhedra_over_frames(options, *rmax);
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements, options.bonds);
  pipeline::Session session;
  session.filepath = options.file;
  session.frame_index = options.frame;
  session.results_dir = config::configured_result_dir();
  // The atoms are moved out of loaded here; from now on use the session's atoms, and loaded just
  // for its reader.
  session.atoms = std::make_shared<core::Atoms>(std::move(loaded.atoms));
  const core::Atoms& atoms = *session.atoms;
  if (!atoms.grid())
    throw core::ValueError("Polyhedra need a periodic cell with lattice vectors (the structure has none).");
  computation::CenterCorner pair{options.center, options.corner, options.rmax_text, *rmax};
  const core::TetrahedraGroup& group = pipeline::calculate_tetrahedra(session, {pair});
  // One pair was asked for, so entry 0 is the pair of this run. The report takes its elements and
  // cutoff from the group rather than from the options.
  const auto& used = group.list_cc_dist[0];

  // Corner numbers of every polyhedron, for the overview.
  std::map<std::size_t, int> corners;
  // A separate search, since the group lists the tetrahedra while this count needs polyhedra of
  // every size. The map sorts by corner number, so the line reads for example 3:2 4:96 5:1.
  for (const auto& p : computation::polyhedra(atoms, used.center, used.corner, *rmax)) ++corners[p.neighbors.size()];
  Json& doc = json_document();
  text("File:            {}\n", loaded.reader->path);
  text("Polyhedra:       {} centres, corners {} within {} A\n", used.center, used.corner, used.distance_text);
  text("Corners:        ");
  doc["file"] = loaded.reader->path;
  doc["center"] = used.center;
  doc["corner"] = used.corner;
  doc["rmax_A"] = *rmax;
  Json polyhedra_with = Json::object();
  for (const auto& [n, count] : corners) {
    text(" {}:{}", n, count);
    polyhedra_with[std::to_string(n)] = count;
  }
  text("  (corners:polyhedra)\n");
  doc["polyhedra_with_corners"] = polyhedra_with;
  text("{}\n", computation::tetrahedra_count_message(used, group.list_q[0].size()));
  const auto& q = group.list_q[0];
  doc["tetrahedra"] = q.size();
  // Guards the division and the dereferenced min_element, which an empty list would break. Without
  // tetrahedra the document has no q, below_zero or histogram keys.
  if (!q.empty()) {
    double mean = 0;
    for (double v : q) mean += v;
    mean /= static_cast<double>(q.size());
    const double smallest = *std::min_element(q.begin(), q.end()), largest = *std::max_element(q.begin(), q.end());
    text("q:               mean {:.6f}, smallest {:.6f}, largest {:.6f}\n", mean, smallest, largest);
    doc["q"] = {{"mean", mean}, {"smallest", smallest}, {"largest", largest}};
    // Histogram over 0 ... 1; values below 0 are counted apart.
    std::vector<int> counts(static_cast<std::size_t>(options.bins), 0);
    int below = 0;
    for (double v : q) {
      if (v < 0) {
        ++below;
        continue;
      }
      // Same binning as in the run over frames, but with whole counts: with 10 bins, q = 0.87
      // gives 8.7 and goes to bin 8, and q = 1 to bin 9. Keep the two in step.
      const int k = std::min(options.bins - 1, static_cast<int>(v * options.bins));
      ++counts[static_cast<std::size_t>(k)];
    }
    text("{:>9} {:>9} {:>10}\n", "q from", "to", "tetrahedra");
    if (below) text("{:>9} {:>9.3f} {:>10d}\n", "-3", 0.0, below);
    doc["below_zero"] = below;
    Json histogram = Json::array();
    for (int k = 0; k < options.bins; ++k) {
      const double from = static_cast<double>(k) / options.bins, to = static_cast<double>(k + 1) / options.bins;
      text("{:>9.3f} {:>9.3f} {:>10d}\n", from, to, counts[static_cast<std::size_t>(k)]);
      histogram.push_back({{"q_from", from}, {"q_to", to}, {"tetrahedra", counts[static_cast<std::size_t>(k)]}});
    }
    doc["histogram"] = histogram;
  }
  if (!options.out.empty()) {
    const std::string path = options.out + "_q.txt";
    write_q(path, group);
    note("Wrote {}\n", path);
  }
  // Comes last, so an error while saving leaves the printed text and the --out file in place.
  if (options.save) {
    save_bond_lengths(options.file, options.frame, atoms, options.bonds);
    const auto outcome = session.save_tetrahedra();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the tetrahedra group in {}\n", results.string());
  }
}

}  // namespace

// CLI11 keeps references to the option fields and runs the callback during parsing, after this
// function has returned. The callback's copy of the shared pointer keeps the fields alive until
// then.
void add_polyhedra_command(CLI::App& app) {
  auto opt = std::make_shared<PolyhedraOptions>();
  CLI::App* cmd = app.add_subcommand("polyhedra", "Coordination polyhedra and their tetrahedral order q");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--center", opt->center, "Element of the centre atoms, e.g. Si")->required();
  cmd->add_option("--corner", opt->corner, "Element of the corner atoms, e.g. O")->required();
  cmd->add_option("--rmax", opt->rmax_text, "Largest centre-corner distance in A, e.g. 2.0")->required();
  cmd->add_option("--bins", opt->bins, "Bins of the q histogram over 0 ... 1 (1 ... 10000)")->capture_default_str();
  cmd->add_option("--out", opt->out, "Write every tetrahedron's centre and q to PREFIX_q.txt");
  cmd->add_flag("--save", opt->save, "Store the tetrahedra group in the results file of FILE");
  add_bond_option(cmd, opt->bonds);
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_frames_options(cmd, opt->frames);
  add_json_flag(cmd);
  cmd->callback([opt] { run_polyhedra(*opt); });
}

}  // namespace vitrel::cli
