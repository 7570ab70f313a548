#include "computation/rings.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "computation/input_checks.hpp"
#include "computation/ring_progress.hpp"
#include "computation/ring_search.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {

std::string to_string(RingType type) {
  switch (type) {
    case RingType::GUTTMAN: return "GUTTMAN";
    case RingType::KING: return "KING";
    case RingType::PRIMITIVE: return "PRIMITIVE";
    case RingType::PRIMITIVE_KING: return "PRIMITIVE_KING";
  }
  return fmt::format("RingType({})", static_cast<int>(type));
}

int parallel_workers(int num_parallel) {
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int workers = (num_parallel < 0 || num_parallel > processors) ? processors - 2 : num_parallel;
  return std::max(1, workers);
}

namespace {

void check_ring_graph(const BondGraph& graph) {
  int worst = 0, crowded = 0;
  for (int v = 0; v < graph.size(); ++v)
    if (graph.degree(v) > max_ring_bonds_per_atom) {
      if (crowded++ == 0 || graph.degree(v) > graph.degree(worst)) worst = v;
    }
  if (crowded == 0) return;
  throw core::ValueError(fmt::format(
      "Atom {} has {} bonds ({} atoms have more than {}): ring searches refuse more than {} bonds per atom, which no "
      "real network has. The bond lengths are probably too long or atoms overlap; shorten them, or insist with "
      "rings --force (force=True in Python).",
      worst + 1, graph.degree(worst), crowded, max_ring_bonds_per_atom, max_ring_bonds_per_atom));
}

}  // namespace

RINGs::RINGs(const core::Atoms& atoms_) : atoms(&atoms_), num_atoms(atoms_.number), atom_symbols(atoms_.elements) {}

const std::vector<Ring>& RINGs::calculate(RingType type, const RingOptions& options) {
  num_atoms = atoms->number;
  atom_symbols = atoms->elements;
  chemical_bond_index_atoms.clear();
  const auto& bonds = atoms->bonds();
  if (bonds) {
    const auto& pairs = options.pair_atom_symbols;
    auto wanted = [&](int i, int j) {
      if (!pairs) return true;
      const auto& a = atom_symbols[i];
      const auto& b = atom_symbols[j];
      return std::any_of(pairs->begin(), pairs->end(), [&](const auto& p) {
        return (p.first == a && p.second == b) || (p.first == b && p.second == a);
      });
    };
    for (int i = 0; i < static_cast<int>(bonds->size()); ++i)
      for (const int j : (*bonds)[i])
        if (i < j && wanted(i, j)) chemical_bond_index_atoms.emplace_back(i, j);
  }
  enumerate_ring(type, options);
  return rings;
}

void RINGs::enumerate_ring(RingType type, const RingOptions& options) {
  if (options.cutoff_size < 1)
    throw core::ValueError(
        fmt::format("The ring size cutoff must be a positive number of atoms (got {}).", options.cutoff_size));
  const int raw = static_cast<int>(type);
  const bool known = raw >= 0 && raw <= 3;
  if (!known || (type == RingType::PRIMITIVE_KING && options.num_parallel != 0)) {
    util::messages::print_text("The indicated ring type is incorrect.");
    util::messages::print_text("Choose a fring tyep from Primitive, King, Primitive_King, and Guttman.");
    return;
  }
  if (options.cutoff_size > max_ring_cutoff_size)
    throw core::ValueError(fmt::format("The ring size cutoff must be at most {} atoms (got {}).", max_ring_cutoff_size,
                                       options.cutoff_size));
  const int max_half = max_half_ring_size(options.cutoff_size);
  require_atoms(*atoms, "Ring searches");
  for (const int v : options.atoms_extracted.value_or(std::vector<int>{}))
    if (v < 0 || v >= num_atoms)
      throw core::IndexError(fmt::format("Start atom {} is not an atom of the structure.", v));

  const BondGraph graph(num_atoms, chemical_bond_index_atoms);
  if (!options.force) check_ring_graph(graph);
  const bool serial = options.num_parallel == 0;
  const std::size_t items = type == RingType::GUTTMAN
                                ? chemical_bond_index_atoms.size()
                                : (options.atoms_extracted ? options.atoms_extracted->size()
                                                           : static_cast<std::size_t>(num_atoms));

  SearchOptions search;
  search.threads = serial ? 0 : parallel_workers(options.num_parallel);
  std::unique_ptr<ConsoleProgressBar> bar;
  const bool use_messenger = serial && options.messenger && type != RingType::PRIMITIVE_KING;
  if (use_messenger) {
    const std::size_t step = std::max<std::size_t>(1, items / 10);
    search.before_item = [step, &options](std::size_t i, std::size_t n) {
      if (i > 0 && i % step == 0)
        options.messenger(fmt::format("{}% complete.", progress_percent(i, n)), util::messages::LEVEL_INFO);
    };
  }
  search.progress = options.progress;
  if (!search.progress && !use_messenger) {
    bar = std::make_unique<ConsoleProgressBar>(to_string(type));
    search.progress = bar.get();
  }

  std::vector<RingIndexes> found;
  switch (type) {
    case RingType::GUTTMAN:
      found = guttman_rings(graph, chemical_bond_index_atoms, options.atoms_extracted, search);
      break;
    case RingType::KING: found = king_rings(graph, options.atoms_extracted, false, search); break;
    case RingType::PRIMITIVE_KING: found = king_rings(graph, options.atoms_extracted, true, search); break;
    case RingType::PRIMITIVE: found = primitive_rings(graph, max_half, options.atoms_extracted, search); break;
  }
  bar.reset();

  std::vector<Ring> result;
  result.reserve(found.size());
  for (auto& indexes : found) result.emplace_back(*atoms, std::move(indexes));
  rings = std::move(result);
  ring_type = type;
}

}  // namespace vitrel::computation
