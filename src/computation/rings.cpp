/*
 * Finds the rings of one structure and keeps them in a RINGs object. calculate refreshes the edge
 * list from the bonds, asks lift_network for a repeated network when bonds span several images,
 * and hands over to enumerate_ring, which checks the options, builds the graph and runs the chosen
 * search. Rings found on a repeated network pass through unlift, which maps vertices back to
 * atoms. The stored rings and ring_type are replaced only after the search has returned, so an
 * exception or a refused type leaves the earlier result in place.
 */
#include "computation/rings.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "computation/input_checks.hpp"
#include "computation/ring_progress.hpp"
#include "computation/ring_search.hpp"
#include "core/bonds.hpp"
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
  // Reached only by a number cast to RingType that matches no enumerator.
  return fmt::format("RingType({})", static_cast<int>(type));
}

int parallel_workers(int num_parallel) {
  // hardware_concurrency may return 0 when the count is unknown; that is taken as 1.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 8 processors, -1 and 12 both give 6 workers while 8 gives 8. With 2 processors, -1 gives
  // 0, which the next line raises to 1.
  const int workers = (num_parallel < 0 || num_parallel > processors) ? processors - 2 : num_parallel;
  return std::max(1, workers);
}

namespace {

void check_ring_graph(const BondGraph& graph) {
  int worst = 0, crowded = 0;
  for (int v = 0; v < graph.size(); ++v)
    if (graph.degree(v) > max_ring_bonds_per_atom) {
      // The first crowded atom always replaces the initial 0, and later ones only with a strictly
      // higher degree. Ties therefore keep the lowest index, which on a lifted network lies in
      // cell 0, where vertex and atom numbers agree.
      if (crowded++ == 0 || graph.degree(v) > graph.degree(worst)) worst = v;
    }
  if (crowded == 0) return;
  throw core::ValueError(fmt::format(
      "Atom {} has {} bonds ({} atoms have more than {}): ring searches refuse more than {} bonds per atom, which no "
      "real network has. The bond lengths are probably too long or atoms overlap; shorten them, or insist with "
      "rings --force (force=True in Python).",
      worst + 1, graph.degree(worst), crowded, max_ring_bonds_per_atom, max_ring_bonds_per_atom));
}

// Bond entries of atom i kept once per bond: towards higher indices, and to
// its own images with the lexicographically positive shift.
bool forward_entry(int i, int j, const core::Shift& s) { return i < j || (i == j && s > core::Shift{0, 0, 0}); }

// Lifted networks larger than this are refused rather than searched.
constexpr long long max_lifted_vertices = 4'000'000;

// Number of the cell at the given coordinates, wrapped around the repeated network. The double
// remainder handles negative coordinates: with repeat {3, 3, 3}, (0, -1, 1) wraps to (0, 2, 1) and
// gives (0 * 3 + 2) * 3 + 1 = 7.
int lifted_cell(const LiftedNetwork& net, int c0, int c1, int c2) {
  auto wrap = [](int c, int k) { return ((c % k) + k) % k; };
  return (wrap(c0, net.repeat[0]) * net.repeat[1] + wrap(c1, net.repeat[1])) * net.repeat[2] + wrap(c2, net.repeat[2]);
}

// The rings of a lifted network, one per lattice translation: atoms in ring
// order from the smallest (atom, image) entry, the direction whose sequence is
// smaller, each bond's image shift. A ring that closes only around the lifted
// network (it cannot, below the size cutoff) is dropped.
std::vector<Ring> unlift(const core::Atoms& atoms, const LiftedNetwork& net, const std::vector<RingIndexes>& found) {
  const int n = net.atoms;
  // Recovers the true cell step of a bond from wrapped cell numbers. This is unambiguous because
  // lift_network makes each repeat larger than twice the widest shift. With k = 3, going from cell
  // 2 to cell 0 gives d = -2, which becomes 1: one step forward across the edge.
  auto half_wrap = [](int d, int k) {  // into (-k/2, k/2]
    d = ((d % k) + k) % k;
    return 2 * d > k ? d - k : d;
  };
  using Entry = std::array<int, 4>;  // atom, image
  std::map<std::vector<Entry>, std::vector<core::Shift>> classes;
  std::vector<Entry> walk, best, candidate;
  for (const auto& ring : found) {
    const std::size_t m = ring.size();
    walk.assign(m, Entry{});
    // Inverse of the numbering in lifted_cell: splits a vertex into its three cell coordinates.
    auto cell_of = [&](int v) {
      const int cell = v / n;
      return std::array<int, 3>{cell / (net.repeat[1] * net.repeat[2]), (cell / net.repeat[2]) % net.repeat[1],
                                cell % net.repeat[2]};
    };
    // Image of the current atom relative to the ring's first atom, summed bond by bond so that it
    // is not wrapped.
    std::array<int, 3> image{0, 0, 0};
    for (std::size_t k = 0; k < m; ++k) {
      if (k > 0) {
        const auto from = cell_of(ring[k - 1]), to = cell_of(ring[k]);
        for (int q = 0; q < 3; ++q) image[q] += half_wrap(to[q] - from[q], net.repeat[q]);
      }
      walk[k] = Entry{ring[k] % n, image[0], image[1], image[2]};
    }
    // The closing bond must bring the walk back to its first image.
    bool closes = true;
    const auto from = cell_of(ring[m - 1]), to = cell_of(ring[0]);
    for (int q = 0; q < 3; ++q) closes = closes && image[q] + half_wrap(to[q] - from[q], net.repeat[q]) == 0;
    // Only primitive_rings is given the size limit, so this test matters for the other searches: a
    // walk ending in another image is no ring of the real structure.
    if (!closes) continue;
    best.clear();
    // Tries all 2m ways to read the ring, from each start and in both directions, and keeps the
    // lexicographically smallest. Translated copies and rings found from another start thus get
    // the same key.
    for (int direction = 0; direction < 2; ++direction)
      for (std::size_t r = 0; r < m; ++r) {
        candidate.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
          // m is added before k is subtracted because the indices are unsigned.
          const std::size_t at = direction == 0 ? (r + k) % m : (r + m - k) % m;
          candidate[k] = walk[at];
        }
        const Entry origin = candidate[0];
        // Moves the starting atom to image (0, 0, 0), which removes the lattice translation from
        // the key.
        for (auto& e : candidate)
          for (int q = 1; q < 4; ++q) e[q] -= origin[q];
        if (best.empty() || candidate < best) best = candidate;
      }
    if (classes.count(best)) continue;
    std::vector<core::Shift> shifts(m);
    for (std::size_t k = 0; k < m; ++k) {
      const Entry& a = best[k];
      const Entry& b = best[(k + 1) % m];
      // The last bond wraps to best[0], which is valid because the walk closes. If a is in image 0
      // and b in image 1 along an axis, the shift there is -1.
      shifts[k] = core::Shift{a[1] - b[1], a[2] - b[2], a[3] - b[3]};  // atom a of cell c, b of cell c - s
    }
    classes.emplace(best, std::move(shifts));
  }
  std::vector<std::pair<const std::vector<Entry>*, const std::vector<core::Shift>*>> order;
  for (const auto& [key, shifts] : classes) order.emplace_back(&key, &shifts);
  // The map already orders the keys, and the stable sort keeps that order within each size. The
  // result therefore does not depend on the order in which the search found the rings.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first->size() < y.first->size(); });
  std::vector<Ring> result;
  result.reserve(order.size());
  for (const auto& [key, shifts] : order) {
    std::vector<int> indexes;
    for (const Entry& e : *key) indexes.push_back(e[0]);
    Ring ring(atoms, std::move(indexes));
    // An atom can occur in a ring through more than one image, so the indexes alone do not
    // identify the bonds.
    ring.image_shifts = *shifts;
    result.push_back(std::move(ring));
  }
  return result;
}

}  // namespace

// Sizes the repeated network from the accepted bonds, then copies each of them into every cell.
// The structure must have bonds and lattice vectors, since both are dereferenced unchecked.
LiftedNetwork lift_network(const core::Atoms& atoms, const std::function<bool(int, int)>& wanted, int cutoff_size) {
  const auto& bonds = *atoms.bonds();
  const auto& shifts = atoms.shifts();
  const auto& lengths = atoms.lengths();
  const int n = atoms.number;
  // If no bond is accepted, these stay 0, every repeat becomes 1 and the edge list is empty.
  double longest = 0.0;
  std::array<int, 3> widest_shift{0, 0, 0};
  for (int i = 0; i < n; ++i)
    for (std::size_t k = 0; k < bonds[i].size(); ++k) {
      if (!wanted(i, bonds[i][k])) continue;
      longest = std::max(longest, lengths[i][k]);
      for (int c = 0; c < 3; ++c) widest_shift[c] = std::max(widest_shift[c], std::abs(shifts[i][k][c]));
    }
  // A cycle around the repeated cell along axis c has at least K_c w_c / longest
  // bonds (w_c the cell's width across that axis), so K_c w_c > R longest keeps
  // every ring of up to R atoms (the largest the cutoff admits) from closing
  // that way; K_c > 2 |shift| keeps the bond images apart.
  const int largest_ring = 2 * max_half_ring_size(cutoff_size) + 1;
  const core::Mat3& m = atoms.volume->parallelepiped()->Minv;  // lattice vectors as columns
  const double v = std::abs(m.determinant());
  LiftedNetwork net;
  net.atoms = n;
  long long vertices = n;
  for (int c = 0; c < 3; ++c) {
    // Cell volume divided by the area of the face spanned by the other two lattice vectors.
    const double width = v / m.col((c + 1) % 3).cross(m.col((c + 2) % 3)).norm();
    // The + 1 makes the inequality strict. For 25 atoms, a longest bond of 1.6 and a width of 7,
    // 40 / 7 = 5.71 gives 6 repeats, and 6 * 7 = 42 exceeds 40.
    const int needed = static_cast<int>(std::floor(largest_ring * longest / width)) + 1;
    net.repeat[c] = std::max(needed, 2 * widest_shift[c] + 1);
    vertices *= net.repeat[c];
    // Tested after each axis in 64 bits, so the int vertex numbers formed below cannot overflow.
    if (vertices > max_lifted_vertices)
      throw core::ValueError(fmt::format(
          "The cell is too small for rings of up to {} atoms: its bonds would have to be searched over more than {} "
          "atom images. Lower the ring size cutoff.",
          largest_ring, max_lifted_vertices));
  }
  for (int i = 0; i < n; ++i)
    for (std::size_t k = 0; k < bonds[i].size(); ++k) {
      const int j = bonds[i][k];
      const core::Shift& s = shifts[i][k];
      // Bonds between different atoms are taken from the lower index; a bond from an atom to its
      // own image is kept for one of its two opposite shifts.
      if (!forward_entry(i, j, s) || !wanted(i, j)) continue;
      // Atom i of cell c is bonded to atom j of cell c - s.
      for (int c0 = 0; c0 < net.repeat[0]; ++c0)
        for (int c1 = 0; c1 < net.repeat[1]; ++c1)
          for (int c2 = 0; c2 < net.repeat[2]; ++c2)
            net.edges.emplace_back(lifted_cell(net, c0, c1, c2) * n + i,
                                   lifted_cell(net, c0 - s[0], c1 - s[1], c2 - s[2]) * n + j);
    }
  return net;
}

RINGs::RINGs(const core::Atoms& atoms_) : atoms(&atoms_), num_atoms(atoms_.number), atom_symbols(atoms_.elements) {}

const std::vector<Ring>& RINGs::calculate(RingType type, const RingOptions& options) {
  // Read again on each call, since the atoms are only referred to and may have changed since
  // construction.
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
    // i < j takes each bond from one side and leaves out bonds of an atom to its own images, which
    // only the lifted network can represent.
    for (int i = 0; i < static_cast<int>(bonds->size()); ++i)
      for (const int j : (*bonds)[i])
        if (i < j && wanted(i, j)) chemical_bond_index_atoms.emplace_back(i, j);
    lifted.reset();
    if (core::bonds_span_images(*atoms)) lifted = lift_network(*atoms, wanted, options.cutoff_size);
  }
  enumerate_ring(type, options);
  // Refers to the member, so the next successful calculation changes what the caller holds. After
  // a refused type it still shows the previous rings.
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
    util::messages::print_text("Choose a ring type from Primitive, King, Primitive_King, and Guttman.");
    return;
  }
  if (options.cutoff_size > max_ring_cutoff_size)
    throw core::ValueError(fmt::format("The ring size cutoff must be at most {} atoms (got {}).", max_ring_cutoff_size,
                                       options.cutoff_size));
  // Used by the primitive search only, although the cutoff's range is checked for every kind.
  const int max_half = max_half_ring_size(options.cutoff_size);
  require_atoms(*atoms, "Ring searches");
  for (const int v : options.atoms_extracted.value_or(std::vector<int>{}))
    if (v < 0 || v >= num_atoms)
      throw core::IndexError(fmt::format("Start atom {} is not an atom of the structure.", v));

  // On a lifted network the search starts from the atoms of one cell only:
  // every ring has a translate through them.
  std::optional<std::vector<int>> start = options.atoms_extracted;
  // Guttman rings are searched per bond, so the start atoms are applied here by keeping edges that
  // touch one of them in cell 0. A bond crossing the cell boundary can appear as two translated
  // copies; unlift merges the rings they yield.
  std::vector<Edge> home_edges;
  if (lifted && !start) {
    start.emplace(static_cast<std::size_t>(num_atoms));
    for (int v = 0; v < num_atoms; ++v) (*start)[v] = v;
  }
  if (lifted) {
    std::vector<char> home(static_cast<std::size_t>(num_atoms), 0);
    for (const int v : *start) home[v] = 1;
    auto in_home = [&](int v) { return v < num_atoms && home[v]; };
    for (const auto& [a, b] : lifted->edges)
      if (in_home(a) || in_home(b)) home_edges.emplace_back(a, b);
  }
  const std::vector<Edge>& edges = lifted ? home_edges : chemical_bond_index_atoms;
  // The graph takes all lifted edges, not just home_edges, because rings leave the home cell.
  const BondGraph graph = lifted ? BondGraph(num_atoms * lifted->cells(), lifted->edges)
                                 : BondGraph(num_atoms, chemical_bond_index_atoms);
  if (!options.force) check_ring_graph(graph);
  const bool serial = options.num_parallel == 0;
  const std::size_t items =
      type == RingType::GUTTMAN ? edges.size() : (start ? start->size() : static_cast<std::size_t>(num_atoms));

  SearchOptions search;
  search.threads = serial ? 0 : parallel_workers(options.num_parallel);
  std::unique_ptr<ConsoleProgressBar> bar;
  const bool use_messenger = serial && options.messenger && type != RingType::PRIMITIVE_KING;
  if (use_messenger) {
    // At least 1, so the remainder below never divides by zero. With 250 items a line is logged at
    // every 25th item, starting with item 25.
    const std::size_t step = std::max<std::size_t>(1, items / 10);
    search.before_item = [step, &options](std::size_t i, std::size_t n) {
      if (i > 0 && i % step == 0)
        options.messenger(fmt::format("{}% complete.", progress_percent(i, n)), util::messages::LEVEL_INFO);
    };
  }
  search.progress = options.progress;
  // The console bar is the fallback, used also when a messenger was given but cannot serve, as in
  // parallel runs.
  if (!search.progress && !use_messenger) {
    bar = std::make_unique<ConsoleProgressBar>(to_string(type));
    search.progress = bar.get();
  }

  std::vector<RingIndexes> found;
  switch (type) {
    case RingType::GUTTMAN:
      // On a lifted network the edges are already filtered by start atom, so no start list is
      // passed.
      found = guttman_rings(graph, edges, lifted ? std::nullopt : start, search);
      break;
    case RingType::KING: found = king_rings(graph, start, false, search); break;
    case RingType::PRIMITIVE_KING: found = king_rings(graph, start, true, search); break;
    case RingType::PRIMITIVE: found = primitive_rings(graph, max_half, start, search); break;
  }
  // The search holds only a raw pointer to the bar, so it may go only now that the search is over.
  bar.reset();
  if (lifted) {
    rings = unlift(*atoms, *lifted, found);
    ring_type = type;
    return;
  }

  // Built aside and moved in at the end, so a failure while constructing a Ring leaves the old
  // list intact.
  std::vector<Ring> result;
  result.reserve(found.size());
  for (auto& indexes : found) result.emplace_back(*atoms, std::move(indexes));
  rings = std::move(result);
  ring_type = type;
}

}  // namespace vitrel::computation
