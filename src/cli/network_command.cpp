// vitrel-cli network FILE: connectivity of the glass network from the bond
// list: per network former its Q^n speciation, the bridging / non-bridging
// fractions of the anions around it and how its polyhedra share corners,
// edges and faces; --save stores the network group in the results file.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <map>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "config/configuration.hpp"
#include "computation/network_connectivity.hpp"
#include "pipeline/session.hpp"

namespace vitrel::cli {

namespace {

// An empty formers or anions string means that the option was not given, and the computation then
// chooses its defaults.
struct NetworkOptions {
  std::string file, elements, formers, anions;
  int frame = 0;
  bool save = false;
  std::vector<std::string> bonds;
};

// The separator goes in front of every symbol but the first, so Si and B give "Si,B" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& symbols) {
  std::string text;
  for (const auto& s : symbols) text += (text.empty() ? "" : ",") + s;
  return text;
}

// A structure without anions has a whole of 0 and reports fractions of 0 instead of NaN.
double fraction(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Settings, loading and computation come before the first line of output, so a failure in any of
// them leaves no partial report. Saving comes last: if it throws, the text is already written, but
// main does not get to print the JSON document.
void run_network(const NetworkOptions& options) {
  computation::NetworkSettings settings;
  // The flag tells the computation that the list is the user's choice and not the default one.
  if (!options.formers.empty()) {
    settings.formers = split_symbols(options.formers);
    settings.formers_given = true;
  }
  if (!options.anions.empty()) {
    settings.anions = split_symbols(options.anions);
    settings.anions_given = true;
  }
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements, options.bonds);
  const core::Atoms& atoms = loaded.atoms;
  const auto net = computation::network_connectivity(atoms, settings);

  Json& doc = json_document();
  text("File:            {}\n", loaded.reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Formers:         {}\n", joined(net.formers));
  text("Anions:          {}\n", joined(net.anions));
  text("Q^n:             n = bridging anions bonded to the former; an anion bridges when it is bonded "
       "to two or more formers\n");
  doc["file"] = loaded.reader->path;
  doc["atoms"] = atoms.number;
  doc["formers"] = net.formers;
  doc["anions"] = net.anions;
  Json per_former = Json::object();
  // The loop runs over net.formers, not settings.formers, because q_counts and the index arguments
  // of the net methods refer to positions in that list.
  for (std::size_t f = 0; f < net.formers.size(); ++f) {
    const int k = static_cast<int>(f);
    text("{}\n", net.formers[f]);
    // The position in counts is n itself: counts of 0, 1 and 3 print as Q0 0, Q1 1 and Q2 3. Empty
    // classes are printed too, so the position of a row stays tied to its n.
    const auto& counts = net.q_counts[f];
    Json q = Json::array();
    for (std::size_t n = 0; n < counts.size(); ++n) {
      const double share = net.q_fraction(k, static_cast<int>(n));
      text("Q{} {} {:.6f}\n", n, counts[n], share);
      q.push_back({{"n", n}, {"atoms", counts[n]}, {"fraction", share}});
    }
    text("Bridging anions: {:.6f}\n", net.bridging_fraction(k));
    text("Non-bridging anions: {:.6f}\n", net.non_bridging_fraction(k));
    // Totals for this one former; the table at the end splits the sharing by pairs of formers.
    const auto l = net.linkage_of(k);
    text("Corner-sharing: {}\n", l.corner);
    text("Edge-sharing: {}\n", l.edge);
    text("Face-sharing: {}\n", l.face);
    per_former[net.formers[f]] = {{"q", q},
                                  {"bridging_fraction", net.bridging_fraction(k)},
                                  {"non_bridging_fraction", net.non_bridging_fraction(k)},
                                  {"corner_sharing", l.corner},
                                  {"edge_sharing", l.edge},
                                  {"face_sharing", l.face}};
  }
  doc["per_former"] = per_former;
  // These fractions refer to all anions together, unlike those of a single former above. With 10
  // anions, 7 bridging, 2 non-bridging and 1 free, the line shows 0.7, 0.2 and 0.1.
  text("All anions:      {} (bridging {:.6f}, non-bridging {:.6f}, bonded to no former {:.6f})\n", net.anions_total,
       fraction(net.bridging, net.anions_total), fraction(net.non_bridging, net.anions_total),
       fraction(net.free_anions, net.anions_total));
  doc["anions_total"] = net.anions_total;
  doc["bridging_fraction"] = fraction(net.bridging, net.anions_total);
  doc["non_bridging_fraction"] = fraction(net.non_bridging, net.anions_total);
  doc["free_anion_fraction"] = fraction(net.free_anions, net.anions_total);
  // Anions by the number of formers bonded to them (three-fold ones are bridging too).
  std::map<int, std::int64_t> by_formers;
  // Negative entries are left out, while 0 counts as an anion bonded to no former. Entries -1, 2,
  // 2, 1, 0 give 0:1 1:1 2:2, in rising order because the map is sorted.
  for (int c : net.anion_former_count)
    if (c >= 0) ++by_formers[c];
  // The line is left open here; the loop appends its pairs and the legend after it ends the line.
  text("Anions by bonded formers:");
  Json anions_with = Json::object();
  for (const auto& [c, count] : by_formers) {
    text(" {}:{}", c, count);
    anions_with[std::to_string(c)] = count;
  }
  text("  (formers:anions)\n");
  doc["anions_by_bonded_formers"] = anions_with;
  text("Polyhedra sharing anions (corner = 1, edge = 2, face = 3 or more):\n");
  text("{:>10} {:>10} {:>10} {:>10}\n", "pair", "corner", "edge", "face");
  Json sharing = Json::object();
  // former_a and former_b are positions in net.formers and have to be turned into symbols for the
  // label. That label is also the JSON key, so each pair needs an entry of its own.
  for (const auto& l : net.linkage) {
    const std::string pair =
        net.formers[static_cast<std::size_t>(l.former_a)] + "-" + net.formers[static_cast<std::size_t>(l.former_b)];
    text("{:>10} {:>10d} {:>10d} {:>10d}\n", pair, l.corner, l.edge, l.face);
    sharing[pair] = {{"corner", l.corner}, {"edge", l.edge}, {"face", l.face}};
  }
  doc["polyhedra_sharing"] = sharing;
  if (options.save) {
    // Does nothing without --bond. With it, the lengths the network was computed from are stored
    // as well, through a session of their own and for the same file and frame.
    save_bond_lengths(options.file, options.frame, atoms, options.bonds);
    pipeline::Session session;
    session.filepath = options.file;
    session.frame_index = options.frame;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(atoms);
    // The group has to be in the session before save is called, since save takes only its type.
    // The file path, frame, results directory and atoms are set first for the same reason.
    session.analyses.get<core::StoredNetwork>() = computation::network_group(net);
    const auto outcome = session.save<core::StoredNetwork>();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the network group in {}\n", results.string());
  }
}

}  // namespace

// Parsing writes straight into the fields of opt, and run_network starts only from the callback,
// once they hold their values.
void add_network_command(CLI::App& app) {
  auto opt = std::make_shared<NetworkOptions>();
  CLI::App* cmd = app.add_subcommand(
      "network", "Network connectivity: Q^n of the formers, bridging anions, corner/edge/face-sharing polyhedra");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--formers", opt->formers,
                  "Network former elements, e.g. Si,B (default Si,B,P,Ge,Al: those in the structure)");
  cmd->add_option("--anions", opt->anions, "Anion elements, e.g. O,F (default O)");
  add_bond_option(cmd, opt->bonds);
  cmd->add_flag("--save", opt->save, "Store the network group in the results file of FILE");
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  // The text goes through load_structure like that of the info command, so pairs such as 1=Si,2=O
  // are accepted here as well.
  cmd->add_option("--elements", opt->elements, "Element symbol per cfg atom type, e.g. Si,O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_network(*opt); });
}

}  // namespace vitrel::cli
