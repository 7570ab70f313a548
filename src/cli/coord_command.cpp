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
#include "cli/report.hpp"
#include "cli/frames_run.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "cli/validators.hpp"
#include "computation/coordination.hpp"
#include "pipeline/local_structure.hpp"
#include "pipeline/session.hpp"

namespace vitrel::cli {

namespace {

// `frame` and `table` belong to the run over one structure, `frames` to the averaged run.
// run_coord picks between the two by frames.given().
struct CoordOptions {
  std::string file, elements;
  int frame = 0;
  bool table = false;
  bool save = false;
  std::vector<std::string> bonds;
  FramesOptions frames;
};

// Prints one line per entry of the bond table, under a key such as "Si-O". Without a bond table
// the heading is still printed and the JSON gets an empty object, so the field is present either
// way.
void print_bond_lengths(const core::Atoms& atoms) {
  text("Bond lengths (A):\n");
  Json lengths = Json::object();
  if (atoms.bond_lengths)
    for (const auto& entry : atoms.bond_lengths->entries) {
      text("  {:<9} {:f}\n", entry.first + "-" + entry.second, entry.length);
      lengths[entry.first + "-" + entry.second] = entry.length;
    }
  json_document()["bond_lengths_A"] = lengths;
}

// Mean number of bonds of element `e`, weighted by the atoms in each row of list_counts. With 2
// atoms at 3 bonds and 6 atoms at 4, this is (6 + 24) / 8 = 3.75. An element without counted atoms
// gives 0.0 instead of a division by zero. The counts are doubles, so it works on frame averages
// too.
double mean_coordination(const core::CoordinationNumberGroup& cn, std::size_t e) {
  double atoms_of = 0, bonds = 0;
  for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
    atoms_of += cn.list_counts(e, c);
    bonds += cn.list_counts(e, c) * static_cast<double>(cn.coord_num[c]);
  }
  return atoms_of > 0 ? bonds / atoms_of : 0.0;
}

// The bond table as the windows: from 0 up to each pair's bond length.
std::pair<std::vector<double>, std::vector<double>> table_windows(const core::Atoms& atoms) {
  // The two vectors grow together, one window per entry in the order of the bond table. The atoms
  // must already have their bond table.
  std::vector<double> rmin, rmax;
  for (const auto& entry : atoms.bond_lengths->entries) {
    rmin.push_back(0.0);
    rmax.push_back(entry.length);
  }
  return {rmin, rmax};
}

// Per ordered element pair "A-B": the atoms of A with each number of B
// neighbours, their percentage and the mean, as the table prints them.
Json neighbour_table_json(const computation::NeighbourTally& tally) {
  Json table{{"rmin_A", tally.rmin}, {"rmax_A", tally.rmax}, {"pairs", Json::object()}};
  const int n = static_cast<int>(tally.symbols.size());
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      // The n x n pairs lie in one flat vector, row by row. With two elements, a = 1 and b = 0
      // read entry 1 * 2 + 0 = 2. A-B and B-A are separate entries, since the neighbours are
      // counted from the side of the first element.
      const auto& row = tally.counts[static_cast<std::size_t>(a * n + b)];
      Json rows = Json::array();
      double average = 0;
      // The index is the number of neighbours. Index 0 is left out of the rows, which does not
      // change the average because it would add zero.
      for (std::size_t c = 1; c < row.size(); ++c) {
        if (row[c] == 0) continue;
        const double percent = static_cast<double>(row[c]) * 100.0 / tally.atoms_of_kind[a];
        rows.push_back({{"neighbours", c}, {"atoms", row[c]}, {"percent", percent}});
        // Adds this row's part of the mean. If 4 of 10 atoms have 3 neighbours and 6 have 4, the
        // parts are 40 * 3 / 100 = 1.2 and 60 * 4 / 100 = 2.4, together 3.6.
        average += percent * static_cast<double>(c) / 100.0;
      }
      table["pairs"][tally.symbols[a] + "-" + tally.symbols[b]] = {{"rows", rows}, {"average_coordination", average}};
    }
  return table;
}

// One line per frame: the average coordination of each element.
void print_frames(const FrameRecords<core::CoordinationNumberGroup>& frames) {
  Json per_frame = Json::array();
  // `frames` and `records` run in parallel: records[k] holds the result of frame number frames[k],
  // which differs from k when the selection has gaps.
  for (std::size_t k = 0; k < frames.frames.size(); ++k) {
    const auto& cn = frames.records[k];
    std::string line = fmt::format("frame {:>6d}:", frames.frames[k]);
    Json means = Json::object();
    for (std::size_t e = 0; e < cn.elements.size(); ++e) {
      line += fmt::format(" {} {:.4f}", cn.elements[e], mean_coordination(cn, e));
      means[cn.elements[e]] = mean_coordination(cn, e);
    }
    text("{}\n", line);
    per_frame.push_back({{"frame", frames.frames[k]}, {"average_coordination", means}});
  }
  json_document()["frames"] = frames.frames;
  json_document()["frames_reused"] = frames.reused;
  json_document()["per_frame"] = per_frame;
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
          // Each call builds its own session around a copy of the atoms, so frames computed at the
          // same time share no session state.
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
    // Frame 0 supplies the file path, the atom count and the bond table of the report. The
    // coordination numbers come from the average over the records, not from this frame.
    loaded.emplace(load_structure(options.file, 0, options.elements, options.bonds));
    session.filepath = options.file;
    session.results_dir = config::configured_result_dir();
    // The atoms are moved out of `loaded`, so from here on they are read through the session.
    // `loaded` is kept for its reader, whose path is printed below.
    session.atoms = std::make_shared<core::Atoms>(std::move(loaded->atoms));
    session.coord_num.emplace(pipeline::average_coordination(frames->records));
  } else {
    BatchRanks ranks;
    // The share tells the counting functions which part of the atoms belongs to this rank. The
    // counts they return are partial until the sum below.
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
      // The exception is held back so that a failing rank still reaches first_failure with the
      // others, where they agree on whether to go on.
      error = std::current_exception();
    }
    // A negative result means that no rank failed. Otherwise the chosen rank rethrows its own
    // exception and the others leave quietly, before any of them enters the sums.
    if (const int failed = ranks.first_failure(error != nullptr); failed >= 0) {
      if (failed == ranks.rank()) std::rethrow_exception(error);
      return;
    }
    // Each rank has to make the same sum calls in the same order. This holds because `tally`
    // depends on --table, which is the same on every rank, and because a failure anywhere has
    // already ended the run.
    ranks.sum_rows_to_root(counts);
    if (tally) ranks.sum_rows_to_root(tally->counts);
    if (ranks.rank() != 0) return;
    // Built from the summed counts, which rank 0 alone holds. Averages taken from one rank's share
    // would describe just a part of the atoms.
    session.coord_num.emplace(computation::coordination_numbers_from_counts(*session.atoms, counts));
  }
  // Both ways through the function meet here with session.atoms and session.coord_num set, and
  // with one process left to print and save.
  const core::Atoms& atoms = *session.atoms;
  const core::CoordinationNumberGroup& cn = *session.coord_num;
  Json& doc = json_document();
  if (frames) {
    text("{}; the mean atoms per frame follow\n", frames_line(frames->frames, frames->reused));
    print_frames(*frames);
  }

  text("File:            {}\n", loaded->reader->path);
  text("Atoms:           {}\n", atoms.number);
  doc["file"] = loaded->reader->path;
  doc["atoms"] = atoms.number;
  print_bond_lengths(atoms);
  text("Coordination numbers (atoms with each number of bonds):\n");
  text("{:>6}", "CN");
  for (const auto& element : cn.elements) text(" {:>10}", element);
  text("\n");
  // Per element: atoms with each number of bonds (a mean over frames with --frames).
  Json atoms_with = Json::object();
  // Creates the object of each element first, so an element appears in the JSON even if there are
  // no coordination rows.
  for (std::size_t e = 0; e < cn.elements.size(); ++e) atoms_with[cn.elements[e]] = Json::object();
  for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
    text("{:>6d}", cn.coord_num[c]);
    for (std::size_t e = 0; e < cn.elements.size(); ++e) {
      const std::string key = std::to_string(cn.coord_num[c]);
      if (frames) {
        // A mean over frames need not be whole: 10 atoms in one frame and 11 in the next give
        // 10.5, so decimals are kept.
        text(" {:>10.4f}", cn.list_counts(e, c));
        atoms_with[cn.elements[e]][key] = cn.list_counts(e, c);
      } else {
        // For a single frame the values are whole atom counts held as doubles, and the cast prints
        // and stores them as integers.
        text(" {:>10d}", static_cast<long long>(cn.list_counts(e, c)));
        atoms_with[cn.elements[e]][key] = static_cast<long long>(cn.list_counts(e, c));
      }
    }
    text("\n");
  }
  doc["atoms_with_coordination"] = atoms_with;
  text("Average coordination:\n");
  Json means = Json::object();
  for (std::size_t e = 0; e < cn.elements.size(); ++e) {
    text("  {:<4} {:.4f}\n", cn.elements[e], mean_coordination(cn, e));
    means[cn.elements[e]] = mean_coordination(cn, e);
  }
  doc["average_coordination"] = means;

  // The tally exists just for a single structure with --table, as that option is refused together
  // with --frames.
  if (tally) {
    text("\n");
    for (const auto& line : computation::format_neighbour_table(*tally)) text("{}\n", line);
    doc["neighbour_table"] = neighbour_table_json(*tally);
  }
  // Other MPI ranks have returned by now, so one process writes the results file. The bond lengths
  // go in beside the group because the coordination numbers depend on them.
  if (options.save) {
    save_bond_lengths(options.file, session.frame_index, atoms, options.bonds);
    const auto outcome = frames ? save_frames_group<core::StoredCoordinationNumberFrames>(session, *frames, cn)
                                : session.save_coordination_number();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the {} group in {}\n",
               frames ? core::StoredCoordinationNumberFrames::name : "coordination_number", results.string());
  }
}

}  // namespace

void add_coord_command(CLI::App& app) {
  // The options object must outlive this function, since parsing fills it later. The callback's
  // copy of the pointer sees to that.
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
  add_json_flag(cmd);
  cmd->callback([opt] { run_coord(*opt); });
}

}  // namespace vitrel::cli
