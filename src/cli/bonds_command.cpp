// vitrel-cli bonds FILE: the bond table of a structure (covalent defaults or
// --bond overrides) with the bonds it gives; --suggest adds a length per pair
// from the first minimum of its partial g(r); --save stores the table as
// atoms/bond_lengths in the results file of FILE. A suggestion is only printed, never applied.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "config/configuration.hpp"
#include "computation/bond_suggestion.hpp"
#include "computation/ring_progress.hpp"
#include "pipeline/local_structure.hpp"
#include "pipeline/session.hpp"

namespace vitrel::cli {

namespace {

struct BondsOptions {
  std::string file, elements;
  int frame = 0;
  bool suggest = false;
  bool save = false;
  std::vector<std::string> bonds;
};

// Loads one frame, reports its bond table and the number of bonds it gives, then handles --suggest
// and --save. Text output and the JSON document are filled side by side from the same values.
void run_bonds(const BondsOptions& options) {
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements, options.bonds);
  pipeline::Session session;
  session.filepath = options.file;
  session.frame_index = options.frame;
  session.results_dir = config::configured_result_dir();
  // The atoms move into the session, which the suggestion and saving steps work on. `loaded` stays
  // in use for its reader's path alone.
  session.atoms = std::make_shared<core::Atoms>(std::move(loaded.atoms));
  const core::Atoms& atoms = *session.atoms;

  Json& doc = json_document();
  text("File:            {}\n", loaded.reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Bond lengths (A):\n");
  doc["file"] = loaded.reader->path;
  doc["atoms"] = atoms.number;
  Json lengths = Json::object();
  for (const auto& entry : atoms.bond_lengths->entries) {
    text("  {:<9} {:f}\n", entry.first + "-" + entry.second, entry.length);
    lengths[entry.first + "-" + entry.second] = entry.length;
  }
  doc["bond_lengths_A"] = lengths;
  // Each bond stands in the lists of both its atoms, so the list lengths add up to twice the
  // number of bonds. An O-Si-O chain has lists of 1, 2 and 1 entries: 4 ends, 2 bonds. An empty
  // optional means that no bonds could be determined, which is reported as n/a and null, not as 0.
  if (const auto& bonds = atoms.bonds()) {
    std::size_t ends = 0;
    for (const auto& list : *bonds) ends += list.size();
    text("Bonds:           {}\n", ends / 2);
    doc["bonds"] = ends / 2;
  } else {
    text("Bonds:           n/a (the cell is too small for these bond lengths)\n");
    doc["bonds"] = nullptr;
  }

  if (options.suggest) {
    // Declared outside the inner block, whose end destroys the interrupt guard and the progress
    // bar before the table is printed.
    std::vector<computation::BondSuggestion> suggestions;
    {
      computation::ConsoleProgressBar bar("Partial g(r)");
      const StopOnInterrupt stop(bar);
      suggestions = pipeline::suggest_bond_lengths(session, {}, bar);
    }
    text("Suggested from the first minimum of each partial g(r) (A):\n");
    text("  {:<9} {:>10} {:>10}\n", "pair", "covalent", "suggested");
    Json suggested_json = Json::object();
    for (const auto& s : suggestions) {
      // A pair without a usable minimum shows a fixed text and the reason in place of a number, in
      // the same column width.
      const std::string suggested =
          s.length ? fmt::format("{:>10.2f}", *s.length)
                   : fmt::format("{:>10} ({})", computation::no_clear_minimum, s.reason);
      text("  {:<9} {:>10.2f} {}\n", s.first + "-" + s.second, s.covalent, suggested);
      // `suggested_A` is present for each pair and null where there is no suggestion; the `reason`
      // key is added in that case alone.
      Json entry{{"covalent_A", s.covalent}, {"suggested_A", s.length ? Json(*s.length) : Json(nullptr)}};
      if (!s.length) entry["reason"] = s.reason;
      suggested_json[s.first + "-" + s.second] = entry;
    }
    doc["suggestions"] = suggested_json;
  }
  if (options.save) {
    const auto outcome = session.save_bond_lengths();
    const auto results = *session.results_path();
    // `kept` signals that the save has something to tell the user besides its success, so its
    // message is printed first.
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the bond lengths in {}\n", results.string());
  }
}

}  // namespace

void add_bonds_command(CLI::App& app) {
  // The callback's copy of this pointer keeps the fields alive that CLI11 writes to during
  // parsing.
  auto opt = std::make_shared<BondsOptions>();
  CLI::App* cmd = app.add_subcommand("bonds", "Bond lengths per element pair, with suggestions from g(r)");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_flag("--suggest", opt->suggest,
                "Suggest a length per pair from the first minimum of its partial g(r) (nothing is applied)");
  cmd->add_flag("--save", opt->save, "Store the bond table as atoms/bond_lengths in the results file of FILE");
  add_bond_option(cmd, opt->bonds);
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_bonds(*opt); });
}

}  // namespace vitrel::cli
