// vitrel-cli coord FILE: coordination numbers of the bond network (atoms of
// each element with each number of bonds), optionally the neighbour table per
// element pair, and the coordination_number group in the results file (--save).
#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <utility>
#include <fmt/format.h>

#include "cli/batch_ranks.hpp"
#include "cli/commands.hpp"
#include "cli/frames_run.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "cli/validators.hpp"
#include "computation/coordination.hpp"
#include "pipeline/local_structure.hpp"
#include "pipeline/session.hpp"

namespace vitrel::cli {

namespace {

struct CoordOptions {
  std::string file, elements;
  int frame = 0;
  bool table = false;
  bool save = false;
  std::vector<std::string> bonds;
  FramesOptions frames;
};

void print_bond_lengths(const core::Atoms& atoms) {
  fmt::print("Bond lengths (A):\n");
  if (atoms.bond_lengths)
    for (const auto& entry : atoms.bond_lengths->entries)
      fmt::print("  {:<9} {:f}\n", entry.first + "-" + entry.second, entry.length);
}

// The bond table as the windows: from 0 up to each pair's bond length.
std::pair<std::vector<double>, std::vector<double>> table_windows(const core::Atoms& atoms) {
  std::vector<double> rmin, rmax;
  for (const auto& entry : atoms.bond_lengths->entries) {
    rmin.push_back(0.0);
    rmax.push_back(entry.length);
  }
  return {rmin, rmax};
}

// One line per frame: the average coordination of each element.
void print_frames(const FrameRecords<core::CoordinationNumberGroup>& frames) {
  for (std::size_t k = 0; k < frames.frames.size(); ++k) {
    const auto& cn = frames.records[k];
    std::string line = fmt::format("frame {:>6d}:", frames.frames[k]);
    for (std::size_t e = 0; e < cn.elements.size(); ++e) {
      double atoms_of = 0, bonds = 0;
      for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
        atoms_of += cn.list_counts(e, c);
        bonds += cn.list_counts(e, c) * static_cast<double>(cn.coord_num[c]);
      }
      line += fmt::format(" {} {:.4f}", cn.elements[e], atoms_of > 0 ? bonds / atoms_of : 0.0);
    }
    fmt::print("{}\n", line);
  }
}

void run_coord(const CoordOptions& options) {
  if (options.frames.given() && options.table)
    throw core::ValueError("--table takes one frame; with --frames the mean and every frame are printed");
  // With --frames, ranks under mpirun share the frames. Otherwise every rank
  // reads the structure and finds its bonds, then counts its share of the atoms
  // (coordination numbers, neighbour table); rank 0 sums the counts, prints and
  // saves. A failure before the sum is reported once, by the lowest rank that
  // failed.
  std::optional<FrameRecords<core::CoordinationNumberGroup>> frames;
  if (options.frames.given()) {
    frames = analyse_frames<core::StoredCoordinationNumber>(
        options.frames, {options.file, options.elements, options.bonds}, "coordination_number",
        [](const core::Atoms& atoms, util::Progress&) {
          pipeline::Session frame;
          frame.atoms = std::make_shared<core::Atoms>(atoms);
          return pipeline::calculate_coordination_number(frame);
        });
    if (!frames) return;  // an MPI rank other than 0: its frames are stored
  }
  std::optional<LoadedStructure> loaded;
  pipeline::Session session;
  std::optional<computation::NeighbourTally> tally;
  if (frames) {
    loaded.emplace(load_structure(options.file, 0, options.elements, options.bonds));
    session.filepath = options.file;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(std::move(loaded->atoms));
    session.coord_num.emplace(pipeline::average_coordination(frames->records));
  } else {
    BatchRanks ranks;
    const computation::AtomShare share{ranks.rank(), ranks.size()};
    std::vector<std::vector<std::int64_t>> counts;
    std::exception_ptr error;
    try {
      loaded.emplace(load_structure(options.file, options.frame, options.elements, options.bonds));
      session.filepath = options.file;
      session.frame_index = options.frame;
      session.results_dir = config::configured_result_dir();
      session.atoms = std::make_shared<core::Atoms>(std::move(loaded->atoms));
      counts = computation::coordination_counts(*session.atoms, share);
      if (options.table) {
        const auto [rmin, rmax] = table_windows(*session.atoms);
        tally = computation::tally_neighbours(*session.atoms, rmin, rmax, share);
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (const int failed = ranks.first_failure(error != nullptr); failed >= 0) {
      if (failed == ranks.rank()) std::rethrow_exception(error);
      return;
    }
    ranks.sum_rows_to_root(counts);
    if (tally) ranks.sum_rows_to_root(tally->counts);
    if (ranks.rank() != 0) return;
    session.coord_num.emplace(computation::coordination_numbers_from_counts(*session.atoms, counts));
  }
  const core::Atoms& atoms = *session.atoms;
  const core::CoordinationNumberGroup& cn = *session.coord_num;
  if (frames) {
    fmt::print("{}; the mean atoms per frame follow\n", frames_line(frames->frames, frames->reused));
    print_frames(*frames);
  }

  fmt::print("File:            {}\n", loaded->reader->path);
  fmt::print("Atoms:           {}\n", atoms.number);
  print_bond_lengths(atoms);
  fmt::print("Coordination numbers (atoms with each number of bonds):\n");
  fmt::print("{:>6}", "CN");
  for (const auto& element : cn.elements) fmt::print(" {:>10}", element);
  fmt::print("\n");
  for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
    fmt::print("{:>6d}", cn.coord_num[c]);
    for (std::size_t e = 0; e < cn.elements.size(); ++e)
      if (frames) fmt::print(" {:>10.4f}", cn.list_counts(e, c));
      else fmt::print(" {:>10d}", static_cast<long long>(cn.list_counts(e, c)));
    fmt::print("\n");
  }
  fmt::print("Average coordination:\n");
  for (std::size_t e = 0; e < cn.elements.size(); ++e) {
    double atoms_of = 0, bonds = 0;
    for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
      atoms_of += cn.list_counts(e, c);
      bonds += cn.list_counts(e, c) * static_cast<double>(cn.coord_num[c]);
    }
    fmt::print("  {:<4} {:.4f}\n", cn.elements[e], atoms_of > 0 ? bonds / atoms_of : 0.0);
  }

  if (tally) {
    fmt::print("\n");
    for (const auto& line : computation::format_neighbour_table(*tally)) fmt::print("{}\n", line);
  }
  if (options.save) {
    save_bond_lengths(options.file, session.frame_index, atoms, options.bonds);
    const auto outcome = frames ? save_frames_group<core::StoredCoordinationNumberFrames>(session, *frames, cn)
                                : session.save_coordination_number();
    const auto results = *session.results_path();
    if (outcome.kept) fmt::print("{}\n", outcome.message(results));
    fmt::print("Saved the {} group in {}\n",
               frames ? core::StoredCoordinationNumberFrames::name : "coordination_number", results.string());
  }
}

}  // namespace

void add_coord_command(CLI::App& app) {
  auto opt = std::make_shared<CoordOptions>();
  CLI::App* cmd = app.add_subcommand("coord",
                                     "Coordination numbers of the bond network per element; under mpirun the "
                                     "ranks share the atoms of one structure");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_flag("--table", opt->table,
                "Also print the neighbour table per element pair (distances 0 ... bond length)");
  cmd->add_flag("--save", opt->save, "Store the coordination_number group in the results file of FILE");
  add_bond_option(cmd, opt->bonds);
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_frames_options(cmd, opt->frames);
  cmd->callback([opt] { run_coord(*opt); });
}

}  // namespace vitrel::cli
