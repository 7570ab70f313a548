// vitrel-cli rings FILE: rings of the bond network (Guttman, King, primitive,
// primitive King) with their size histogram; optionally every ring with its
// shape as text (--out) and the ring list in the results file of FILE (--save).
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/frames_run.hpp"
#include "cli/validators.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "computation/network_connectivity.hpp"
#include "computation/ring_progress.hpp"
#include "computation/rings.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/thread_limit.hpp"
#include "pipeline/frame_rings.hpp"
#include "pipeline/session.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

using computation::RingType;

// Option values bound by add_rings_command and read only once parsing is over. `type` stays text
// until run_rings looks it up in ring_types(), and `out` is a path prefix whose empty value means
// no ring text is written.
struct RingsOptions {
  std::string file, elements, type, out, formers;
  int frame = 0;
  int cutoff = 24;
  int parallel = 0;
  bool closed_only = false;
  bool save = false;
  bool force = false;
  std::vector<std::string> bonds;
  FramesOptions frames;
};

// Built on the first call and shared afterwards. The keys have to match the IsMember list of
// --type, because run_rings looks them up with at(), which throws std::out_of_range for a name the
// map lacks.
const std::map<std::string, RingType>& ring_types() {
  static const std::map<std::string, RingType> types{{"guttman", RingType::GUTTMAN},
                                                     {"king", RingType::KING},
                                                     {"primitive", RingType::PRIMITIVE},
                                                     {"primitive_king", RingType::PRIMITIVE_KING}};
  return types;
}

// `sizes`: one per ring, in atoms or in network formers.
void print_histogram(const std::vector<int>& ring_sizes, int atoms) {
  // The ordered map makes the rows come out by ascending size. Sizes 6, 6, 8 in a cell of 100
  // atoms give the rows 6, 2, 0.020000 and 8, 1, 0.010000, then a total of 3.
  std::map<int, long> sizes;
  for (const int size : ring_sizes) ++sizes[size];
  text("{:>6} {:>10} {:>14}\n", "size", "count", "rings/atom");
  Json histogram = Json::array();
  for (const auto& [size, count] : sizes) {
    // An empty structure reports 0 per atom instead of dividing by zero.
    const double per_atom = atoms > 0 ? static_cast<double>(count) / atoms : 0.0;
    text("{:>6d} {:>10d} {:>14.6f}\n", size, count, per_atom);
    histogram.push_back({{"size", size}, {"count", count}, {"rings_per_atom", per_atom}});
  }
  text("{:>6} {:>10d}\n", "total", ring_sizes.size());
  json_document()["histogram"] = histogram;
  json_document()["total"] = ring_sizes.size();
}

// One line per ring: number, size, closed, roundness, roughness, atoms (all 1-based).
void write_ring_text(const std::string& path, const pipeline::FrameRings& rings) {
  std::string text = "# ring size closed roundness roughness atoms (rings and atoms numbered from 1)\n";
  // Ring k owns the slice of `atoms` from offsets[k] up to, not including, offsets[k + 1], so
  // `offsets` needs one entry more than there are rings. With offsets 0, 6, 14 the second ring has
  // 8 atoms, at positions 6 to 13.
  for (std::size_t k = 0; k < rings.count(); ++k) {
    const auto first = static_cast<std::size_t>(rings.offsets[k]), last = static_cast<std::size_t>(rings.offsets[k + 1]);
    // NaN: no lattice vectors, no shape
    const std::string shape = std::isnan(rings.roundness[k])
                                  ? "nan nan"
                                  : util::repr_double(rings.roundness[k]) + " " + util::repr_double(rings.roughness[k]);
    // The size column is the number of atoms listed on the line, also when --formers makes the
    // histogram count network formers.
    text += fmt::format("{} {} {} {}", k + 1, last - first, rings.closed[k], shape);
    for (std::size_t i = first; i < last; ++i) text += fmt::format(" {}", rings.atoms[i] + 1);
    text += "\n";
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw core::FileSystemError(fmt::format("Cannot write {}", path));
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result matters too, since buffered data may reach the disk, and fail, only at this point.
  if (std::fclose(file) != 0 || !ok) throw core::FileSystemError(fmt::format("Cannot write {}", path));
}

// Sizes in atoms, or with `formers` in network formers only (a ring of 2n
// atoms in silica is an n-membered ring); `unit` says which.
std::vector<int> ring_sizes(const core::Atoms& atoms, const std::vector<computation::Ring>& rings,
                            const std::string& formers, std::string& unit) {
  std::vector<int> sizes;
  // Without formers the size is the plain atom count and no network analysis is run. Both branches
  // return one size per ring in the order of `rings`, which callers rely on when they pair the
  // two.
  if (formers.empty()) {
    unit = "atoms per ring";
    for (const auto& ring : rings) sizes.push_back(ring.number());
    return sizes;
  }
  computation::NetworkSettings settings;
  settings.formers = split_symbols(formers);
  settings.formers_given = true;
  const auto network = computation::network_connectivity(atoms, settings);
  std::string names;
  // The unit text lists the formers the analysis reports back, joined by commas, for example
  // "Si,B".
  for (const auto& f : network.formers) names += (names.empty() ? "" : ",") + f;
  unit = fmt::format("network formers per ring ({})", names);
  std::vector<std::vector<int>> sequences;
  for (const auto& ring : rings) sequences.push_back(ring.indexes);
  return computation::former_ring_sizes(network, sequences);
}

// Per-frame ring sets, the mean size histogram over them.
void run_rings_over_frames(const RingsOptions& options, RingType type) {
  // Refused before a frame is read, so the conflict costs no enumeration.
  if (options.save) throw core::ValueError("--save stores one frame's rings; with --frames use --out for every frame.");
  std::string unit;
  // The text built here names the options that shape a frame's ring set, so a new option that
  // changes the rings belongs in it as well. --parallel is left out because the rings are the same
  // either way.
  auto frames = analyse_frames<pipeline::StoredFrameRings>(
      options.frames, {options.file, options.elements, options.bonds},
      fmt::format("rings {} cutoff {} closed-only {} formers {} force {}", options.type, options.cutoff,
                  options.closed_only, options.formers, options.force),
      [&options, type](const core::Atoms& frame_atoms, util::Progress& progress) {
        // The driver works on a copy owned by this call, which leaves the caller's const frame
        // untouched.
        core::Atoms atoms = frame_atoms;
        computation::RINGs driver(atoms);
        computation::RingOptions ring_options;
        ring_options.cutoff_size = options.cutoff;
        ring_options.num_parallel = options.parallel;
        ring_options.force = options.force;
        ring_options.progress = &progress;
        driver.calculate(type, ring_options);
        // An unset ring_type after calculate means the search was refused. Without this check the
        // empty list would be kept as a frame that has no rings.
        if (!driver.ring_type) throw core::ValueError("The ring enumeration was refused.");
        // Filtering comes before ring_sizes so that sizes and rings stay matched one to one in the
        // stored record.
        if (options.closed_only) std::erase_if(driver.rings, [](const computation::Ring& r) { return !r.close(); });
        std::string ignored;
        return pipeline::frame_rings(driver.rings, ring_sizes(atoms, driver.rings, options.formers, ignored));
      });
  if (!frames) return;  // an MPI rank other than 0: its frames are stored
  // The first analysed frame stands for the run: it supplies the path, the atom count in the
  // header and the divisor of the rings/atom column.
  LoadedStructure structure =
      load_structure(options.file, frames->frames.front(), options.elements, options.bonds);
  std::string type_text = computation::to_string(type);
  if (type == RingType::PRIMITIVE) type_text += fmt::format(" (cutoff {})", options.cutoff);
  // Called with no rings, just to obtain the unit text, since the units produced inside the
  // per-frame function were dropped.
  ring_sizes(structure.atoms, {}, options.formers, unit);
  Json& doc = json_document();
  text("File:            {}\n", structure.reader->path);
  text("Atoms:           {}\n", structure.atoms.number);
  text("Ring type:       {}{}\n", type_text, options.closed_only ? ", closed in real space only" : "");
  text("Ring size:       {}\n", unit);
  text("{}\n", frames_line(frames->frames, frames->reused));
  doc["file"] = structure.reader->path;
  doc["atoms"] = structure.atoms.number;
  doc["ring_type"] = computation::to_string(type);
  if (type == RingType::PRIMITIVE) doc["cutoff"] = options.cutoff;
  doc["closed_only"] = options.closed_only;
  doc["ring_size"] = unit;
  doc["frames"] = frames->frames;
  doc["frames_reused"] = frames->reused;
  Json per_frame = Json::array();
  for (std::size_t k = 0; k < frames->frames.size(); ++k) {
    text("frame {:>6d}: {} rings\n", frames->frames[k], frames->records[k].count());
    per_frame.push_back({{"frame", frames->frames[k]}, {"rings", frames->records[k].count()}});
  }
  doc["per_frame"] = per_frame;
  text("Mean rings per frame:\n");
  text("{:>6} {:>12} {:>14}\n", "size", "count", "rings/atom");
  const double atoms = structure.atoms.number;
  double total = 0;
  Json histogram = Json::array();
  // The counts are means over the frames and may be fractional: 12.5 rings of one size in 100
  // atoms print as 12.5000 and 0.125000. The total is the sum of these means.
  for (const auto& [size, count] : pipeline::mean_ring_histogram(frames->records)) {
    text("{:>6d} {:>12.4f} {:>14.6f}\n", size, count, atoms > 0 ? count / atoms : 0.0);
    histogram.push_back({{"size", size}, {"count", count}, {"rings_per_atom", atoms > 0 ? count / atoms : 0.0}});
    total += count;
  }
  text("{:>6} {:>12.4f}\n", "total", total);
  doc["mean_histogram"] = histogram;
  doc["mean_total"] = total;
  if (!options.out.empty()) {
    // One file per frame, with the number padded to six digits so that names sort in frame order:
    // prefix "run" and frame 7 give run_frame000007_rings.txt.
    for (std::size_t k = 0; k < frames->frames.size(); ++k)
      write_ring_text(options.out + fmt::format("_frame{:06d}_rings.txt", frames->frames[k]), frames->records[k]);
    note("Ring lists written to {}_frameNNNNNN_rings.txt (NNNNNN from 0)\n", options.out);
  }
}

// Checks option conflicts first, then either hands over to run_rings_over_frames or treats a
// single frame: load, enumerate, filter, report, and last write the files that were asked for. A
// refusal or an interrupt leaves by exception before anything is written.
void run_rings(const RingsOptions& options) {
  const RingType type = ring_types().at(options.type);
  if (options.save && type == RingType::PRIMITIVE_KING)
    throw core::ValueError("Primitive King rings have no group in the results file; drop --save.");
  if (type == RingType::PRIMITIVE_KING && options.parallel != 0)
    throw core::ValueError("Primitive King rings are enumerated serially only; drop --parallel.");
  if (options.frames.given()) return run_rings_over_frames(options, type);

  LoadedStructure structure = load_structure(options.file, options.frame, options.elements, options.bonds);
  pipeline::Session session;
  session.filepath = options.file;
  session.frame_index = options.frame;
  session.results_dir = config::configured_result_dir();
  // The atoms move into the session, so from here on use `atoms` and not structure.atoms.
  // `structure` itself is still needed for its reader's path.
  session.atoms = std::make_shared<core::Atoms>(std::move(structure.atoms));
  core::Atoms& atoms = *session.atoms;
  // Only a note: the enumeration still runs and the report is still printed.
  if (!atoms.bonds()) note("No bonds: the cell is too small for the bond lengths.\n");

  // Held by shared_ptr because --save hands this same driver to the session.
  auto shared_driver = std::make_shared<computation::RINGs>(atoms);
  computation::RINGs& driver = *shared_driver;
  computation::RingOptions ring_options;
  ring_options.cutoff_size = options.cutoff;
  ring_options.num_parallel = options.parallel;
  ring_options.force = options.force;
  const auto start = std::chrono::steady_clock::now();
  {
    computation::ConsoleProgressBar bar(computation::to_string(type));
    // Declared after the bar, so it is destroyed first: the signal handler stops pointing at the
    // bar before the bar goes away. The enclosing block also brings back the former Ctrl+C
    // handling before reporting and saving begin.
    const StopOnInterrupt stop(bar);
    ring_options.progress = &bar;
    driver.calculate(type, ring_options);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!driver.ring_type) throw core::ValueError("The ring enumeration was refused.");

  auto& rings = driver.rings;
  // Taken before the filter, because the report gives both the number found and the number kept.
  const std::size_t found = rings.size();
  // `rings` refers to the driver's own list, so the filter also decides what the histogram, the
  // text file and the saved group contain.
  if (options.closed_only) std::erase_if(rings, [](const computation::Ring& ring) { return !ring.close(); });

  Json& doc = json_document();
  text("File:            {}\n", structure.reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Bonds:           {}\n", driver.chemical_bond_index_atoms.size());
  doc["file"] = structure.reader->path;
  doc["atoms"] = atoms.number;
  doc["bonds"] = driver.chemical_bond_index_atoms.size();
  std::string type_text = computation::to_string(type);
  if (type == RingType::PRIMITIVE) type_text += fmt::format(" (cutoff {})", options.cutoff);
  text("Ring type:       {}\n", type_text);
  doc["ring_type"] = computation::to_string(type);
  if (type == RingType::PRIMITIVE) doc["cutoff"] = options.cutoff;
  // 0 means serial and is not passed to parallel_workers, which turns the other values, such as
  // -1, into an actual number of workers. The JSON keeps the 0 where the text says "serial".
  const int workers = options.parallel == 0 ? 0 : computation::parallel_workers(options.parallel);
  text("Workers:         {}\n", workers == 0 ? std::string("serial") : std::to_string(workers));
  text("Time:            {:.3f} s\n", seconds);
  doc["workers"] = workers;
  doc["time_s"] = seconds;
  if (options.closed_only)
    text("Rings:           {} ({} closed in real space)\n", found, rings.size());
  else
    text("Rings:           {}\n", found);
  doc["rings_found"] = found;
  doc["closed_only"] = options.closed_only;
  doc["rings"] = rings.size();
  std::string unit;
  const std::vector<int> sizes = ring_sizes(atoms, rings, options.formers, unit);
  text("Ring size:       {}\n", unit);
  doc["ring_size"] = unit;
  print_histogram(sizes, atoms.number);

  if (!options.out.empty()) {
    const std::string path = options.out + "_rings.txt";
    // Reuses the sizes computed for the histogram; they match `rings` because both were taken
    // after the filter.
    write_ring_text(path, pipeline::frame_rings(rings, sizes));
    note("Ring list written to {}\n", path);
  }
  if (options.save) {
    // Replaces the ring group in the structure's results file
    // (created with the structure when missing or when it belongs to another structure).
    session.ring.of(type) = shared_driver;
    // Bond lengths are stored only when the user gave some with --bonds.
    if (!options.bonds.empty()) save_bond_lengths(options.file, options.frame, atoms, options.bonds);
    const auto outcome = session.save_rings(type);
    const auto path = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(path));
    note("Rings saved to {}\n", path.string());
  }
}

}  // namespace

// Registers the subcommand. The options live in a shared_ptr that the callback captures by value,
// because CLI11 writes through the bound references during parsing, after this function has
// returned.
void add_rings_command(CLI::App& app) {
  auto opt = std::make_shared<RingsOptions>();
  CLI::App* cmd = app.add_subcommand("rings", "Rings of the bond network with their size histogram");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--type", opt->type, "Ring definition")
      ->required()
      ->check(CLI::IsMember({"guttman", "king", "primitive", "primitive_king"}));
  cmd->add_option("--cutoff", opt->cutoff, "Primitive rings: largest ring size in atoms, 1 ... 510 (default 24)");
  cmd->add_option("--parallel", opt->parallel,
                  "Workers: 0 serial, -1 processors - 2, N that many; default: the --threads limit (serial for "
                  "primitive_king, and for one thread). The rings are the same either way");
  cmd->add_option("--formers", opt->formers,
                  "Count ring sizes in these network formers only, e.g. Si,B (a 2n-atom silica ring is n)");
  cmd->add_flag("--force", opt->force,
                fmt::format("Search even when an atom has more than {} bonds (refused otherwise)",
                            computation::max_ring_bonds_per_atom));
  cmd->add_flag("--closed-only", opt->closed_only, "Keep only rings that close in real space");
  cmd->add_flag("--save", opt->save, "Store the rings in the results file of FILE");
  cmd->add_option("--out", opt->out, "Write every ring to PREFIX_rings.txt");
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_bond_option(cmd, opt->bonds);
  add_frames_options(cmd, opt->frames);
  add_json_flag(cmd);
  cmd->callback([opt, cmd] {
    // The parallel enumeration gives the serial list exactly.
    if (cmd->count("--parallel") == 0) {
      // Asking for the option's count tells a missing --parallel from an explicit 0. With a limit
      // of 8 threads "guttman" gets 8 workers, while "primitive_king" gets 0, without which
      // run_rings would refuse it for a flag the user never typed.
      const int threads = core::thread_limit();
      opt->parallel = opt->type == "primitive_king" || threads == 1 ? 0 : threads;
    }
    run_rings(*opt);
  });
}

}  // namespace vitrel::cli
