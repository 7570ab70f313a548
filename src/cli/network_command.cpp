// vitrel-cli network FILE: connectivity of the glass network from the bond
// list: per network former its Q^n speciation, the bridging / non-bridging
// fractions of the anions around it and how its polyhedra share corners,
// edges and faces; --save stores the network group in the results file.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <map>

#include "cli/commands.hpp"
#include "cli/validators.hpp"
#include "config/configuration.hpp"
#include "computation/network_connectivity.hpp"
#include "pipeline/session.hpp"

namespace vitrel::cli {

namespace {

struct NetworkOptions {
  std::string file, elements, formers, anions;
  int frame = 0;
  bool save = false;
  std::vector<std::string> bonds;
};

std::string joined(const std::vector<std::string>& symbols) {
  std::string text;
  for (const auto& s : symbols) text += (text.empty() ? "" : ",") + s;
  return text;
}

double fraction(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void run_network(const NetworkOptions& options) {
  computation::NetworkSettings settings;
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

  fmt::print("File:            {}\n", loaded.reader->path);
  fmt::print("Atoms:           {}\n", atoms.number);
  fmt::print("Formers:         {}\n", joined(net.formers));
  fmt::print("Anions:          {}\n", joined(net.anions));
  fmt::print("Q^n:             n = bridging anions bonded to the former; an anion bridges when it is bonded "
             "to two or more formers\n");
  for (std::size_t f = 0; f < net.formers.size(); ++f) {
    const int k = static_cast<int>(f);
    fmt::print("{}\n", net.formers[f]);
    const auto& counts = net.q_counts[f];
    for (std::size_t n = 0; n < counts.size(); ++n)
      fmt::print("Q{} {} {:.6f}\n", n, counts[n], net.q_fraction(k, static_cast<int>(n)));
    fmt::print("Bridging anions: {:.6f}\n", net.bridging_fraction(k));
    fmt::print("Non-bridging anions: {:.6f}\n", net.non_bridging_fraction(k));
    const auto l = net.linkage_of(k);
    fmt::print("Corner-sharing: {}\n", l.corner);
    fmt::print("Edge-sharing: {}\n", l.edge);
    fmt::print("Face-sharing: {}\n", l.face);
  }
  fmt::print("All anions:      {} (bridging {:.6f}, non-bridging {:.6f}, bonded to no former {:.6f})\n",
             net.anions_total, fraction(net.bridging, net.anions_total), fraction(net.non_bridging, net.anions_total),
             fraction(net.free_anions, net.anions_total));
  // Anions by the number of formers bonded to them (three-fold ones are bridging too).
  std::map<int, std::int64_t> by_formers;
  for (int c : net.anion_former_count)
    if (c >= 0) ++by_formers[c];
  fmt::print("Anions by bonded formers:");
  for (const auto& [c, count] : by_formers) fmt::print(" {}:{}", c, count);
  fmt::print("  (formers:anions)\n");
  fmt::print("Polyhedra sharing anions (corner = 1, edge = 2, face = 3 or more):\n");
  fmt::print("{:>10} {:>10} {:>10} {:>10}\n", "pair", "corner", "edge", "face");
  for (const auto& l : net.linkage)
    fmt::print("{:>10} {:>10d} {:>10d} {:>10d}\n",
               net.formers[static_cast<std::size_t>(l.former_a)] + "-" + net.formers[static_cast<std::size_t>(l.former_b)],
               l.corner, l.edge, l.face);
  if (options.save) {
    save_bond_lengths(options.file, options.frame, atoms, options.bonds);
    pipeline::Session session;
    session.filepath = options.file;
    session.frame_index = options.frame;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(atoms);
    session.analyses.get<core::StoredNetwork>() = computation::network_group(net);
    const auto outcome = session.save<core::StoredNetwork>();
    const auto results = *session.results_path();
    if (outcome.kept) fmt::print("{}\n", outcome.message(results));
    fmt::print("Saved the network group in {}\n", results.string());
  }
}

}  // namespace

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
  cmd->add_option("--elements", opt->elements, "Element symbol per cfg atom type, e.g. Si,O");
  cmd->callback([opt] { run_network(*opt); });
}

}  // namespace vitrel::cli
