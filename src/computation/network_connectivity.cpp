/*
 * Turns the bond list into counts of how formers and anions are connected. It first labels each
 * atom as former, anion or neither, then builds two mirrored lists: the distinct anions of each
 * former and the formers of each anion. The anion totals, the Q^n tables, the per-element anion
 * counts and the corner, edge and face linkage all derive from those lists, so the lists must be
 * complete before any counting starts. The remaining functions read the finished result: fractions
 * and sums, ring sizes, and a flattened record for storage.
 */
#include "computation/network_connectivity.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <unordered_map>

#include "computation/input_checks.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

bool has_element(const core::Atoms& atoms, const std::string& symbol) {
  return std::find(atoms.symbols.begin(), atoms.symbols.end(), symbol) != atoms.symbols.end();
}

// The requested elements the structure has, in the requested order, each once.
std::vector<std::string> present(const core::Atoms& atoms, const std::vector<std::string>& wanted, bool given,
                                 const char* role) {
  std::vector<std::string> out;
  for (const auto& symbol : wanted) {
    if (std::find(out.begin(), out.end(), symbol) != out.end()) continue;
    if (has_element(atoms, symbol)) out.push_back(symbol);
    else if (given) throw core::KeyError(fmt::format("{} element '{}' is not in the structure", role, symbol));
  }
  return out;
}

std::string joined(const std::vector<std::string>& symbols) {
  std::string text;
  for (const auto& s : symbols) text += (text.empty() ? "" : ",") + s;
  return text;
}

}  // namespace

// `former` is used unchecked as an index, while an `n` outside the table gives 0, as does an
// element with no counts. With counts {0, 1, 3}, n = 2 gives 3 / 4 = 0.75.
double NetworkConnectivity::q_fraction(int former, int n) const {
  const auto& counts = q_counts[static_cast<std::size_t>(former)];
  std::int64_t total = 0;
  for (auto c : counts) total += c;
  if (total == 0 || n < 0 || n >= static_cast<int>(counts.size())) return 0.0;
  return static_cast<double>(counts[static_cast<std::size_t>(n)]) / static_cast<double>(total);
}

double NetworkConnectivity::bridging_fraction(int former) const {
  const auto around = anions_around[static_cast<std::size_t>(former)];
  return around ? static_cast<double>(bridging_around[static_cast<std::size_t>(former)]) / around : 0.0;
}

// Without anions around the element this is 0, like bridging_fraction, so the two add up to 1 only
// where there are anions.
double NetworkConnectivity::non_bridging_fraction(int former) const {
  const auto around = anions_around[static_cast<std::size_t>(former)];
  return around ? 1.0 - bridging_fraction(former) : 0.0;
}

// A pair of different elements is included in the sum of both, so adding linkage_of over the
// elements can exceed linkage_total.
PolyhedralLinkage NetworkConnectivity::linkage_of(int former) const {
  PolyhedralLinkage sum{former, former, 0, 0, 0};
  for (const auto& l : linkage) {
    if (l.former_a != former && l.former_b != former) continue;
    sum.corner += l.corner;
    sum.edge += l.edge;
    sum.face += l.face;
  }
  return sum;
}

PolyhedralLinkage NetworkConnectivity::linkage_total() const {
  // No single element pair applies to the total, hence -1 for both indices.
  PolyhedralLinkage sum{-1, -1, 0, 0, 0};
  for (const auto& l : linkage) {
    sum.corner += l.corner;
    sum.edge += l.edge;
    sum.face += l.face;
  }
  return sum;
}

NetworkConnectivity network_connectivity(const core::Atoms& atoms, const NetworkSettings& settings) {
  require_atoms(atoms, "Network connectivity analyses");
  // Tests the lists as requested, before absent elements are dropped, so a clash is reported even
  // for an element the structure lacks.
  for (const auto& f : settings.formers)
    if (std::find(settings.anions.begin(), settings.anions.end(), f) != settings.anions.end())
      throw core::ValueError(fmt::format("'{}' cannot be both a network former and an anion", f));
  NetworkConnectivity net;
  net.formers = present(atoms, settings.formers, settings.formers_given, "Network former");
  net.anions = present(atoms, settings.anions, settings.anions_given, "Anion");
  if (net.formers.empty())
    throw core::ValueError(fmt::format("The structure has none of the network formers {}",
                                       joined(settings.formers)));
  if (net.anions.empty())
    throw core::ValueError(fmt::format("The structure has none of the anions {}", joined(settings.anions)));
  const auto& bonds = atoms.bonds();
  if (!bonds) throw core::ValueError("No bonds: the cell is too small for the bond lengths.");

  const auto n_atoms = static_cast<std::size_t>(atoms.number);
  auto kind_of = [&](const std::vector<std::string>& list, const std::string& symbol) {
    const auto it = std::find(list.begin(), list.end(), symbol);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  };
  net.former_kind.assign(n_atoms, -1);
  net.anion_kind.assign(n_atoms, -1);
  for (std::size_t i = 0; i < n_atoms; ++i) {
    net.former_kind[i] = kind_of(net.formers, atoms.elements[i]);
    net.anion_kind[i] = kind_of(net.anions, atoms.elements[i]);
  }

  // Polyhedron corners: the distinct anions bonded to each former (an anion
  // bonded through two images in a tiny cell is one corner).
  std::vector<std::vector<int>> corners(n_atoms), formers_of(n_atoms);
  for (std::size_t i = 0; i < n_atoms; ++i) {
    if (net.former_kind[i] < 0) continue;
    for (int j : (*bonds)[i])
      if (net.anion_kind[static_cast<std::size_t>(j)] >= 0) corners[i].push_back(j);
    // std::unique removes only adjacent repeats, so the sort has to come first: {5, 8, 5} becomes
    // {5, 5, 8} and then {5, 8}.
    std::sort(corners[i].begin(), corners[i].end());
    corners[i].erase(std::unique(corners[i].begin(), corners[i].end()), corners[i].end());
    // Because corners[i] is now free of repeats and i rises, each former enters an anion's list
    // once, in ascending order. The size of that list is therefore the number of distinct formers.
    for (int j : corners[i]) formers_of[static_cast<std::size_t>(j)].push_back(static_cast<int>(i));
  }

  net.corners.assign(n_atoms, -1);
  net.q.assign(n_atoms, -1);
  net.anion_former_count.assign(n_atoms, -1);
  // This pass has to finish before the Q^n pass below, which reads anion_former_count for every
  // corner.
  for (std::size_t j = 0; j < n_atoms; ++j) {
    if (net.anion_kind[j] < 0) continue;
    const auto count = static_cast<int>(formers_of[j].size());
    net.anion_former_count[j] = count;
    ++net.anions_total;
    if (count == 0) ++net.free_anions;
    else if (count == 1) ++net.non_bridging;
    else ++net.bridging;
  }

  const std::size_t n_formers = net.formers.size();
  net.q_counts.assign(n_formers, {});
  net.anions_around.assign(n_formers, 0);
  net.bridging_around.assign(n_formers, 0);
  for (std::size_t i = 0; i < n_atoms; ++i) {
    const int f = net.former_kind[i];
    if (f < 0) continue;
    int n = 0;
    // Each comparison adds 0 or 1: corners bonded to 2, 1, 2 and 3 formers give n = 3.
    for (int j : corners[i]) n += net.anion_former_count[static_cast<std::size_t>(j)] >= 2;
    net.corners[i] = static_cast<int>(corners[i].size());
    net.q[i] = n;
    auto& counts = net.q_counts[static_cast<std::size_t>(f)];
    // Sized by the corner count, not by n, so that n always fits. A former with four corners, two
    // of them bridging, ensures five columns and adds one to column 2.
    if (counts.size() < corners[i].size() + 1) counts.resize(corners[i].size() + 1, 0);
    ++counts[static_cast<std::size_t>(n)];
  }
  for (auto& counts : net.q_counts)
    if (counts.empty()) counts.assign(1, 0);

  // Anions around each former element, each anion counted once per element.
  for (std::size_t j = 0; j < n_atoms; ++j) {
    if (formers_of[j].empty()) continue;
    // Flags rather than a count: an anion bonded to two Si and one Al adds one to Si and one to
    // Al. Sums over elements can therefore exceed the number of anions.
    std::vector<bool> seen(n_formers, false);
    for (int i : formers_of[j]) seen[static_cast<std::size_t>(net.former_kind[static_cast<std::size_t>(i)])] = true;
    for (std::size_t f = 0; f < n_formers; ++f) {
      if (!seen[f]) continue;
      ++net.anions_around[f];
      // Bridging is judged by all formers of the anion, whatever their element, so an anion
      // between one Si and one Al is bridging for both.
      if (formers_of[j].size() >= 2) ++net.bridging_around[f];
    }
  }

  // Shared corners of every pair of polyhedra, found from the anions' side:
  // each anion adds one to every pair of the formers bonded to it.
  std::unordered_map<std::uint64_t, int> shared;
  for (std::size_t j = 0; j < n_atoms; ++j) {
    const auto& fs = formers_of[j];
    for (std::size_t a = 0; a < fs.size(); ++a)
      for (std::size_t b = a + 1; b < fs.size(); ++b) {
        // The smaller atom index goes in the upper 32 bits, giving a pair of polyhedra the same
        // key from every anion they share. Atoms 3 and 7 with two common anions thus end as one
        // entry with count 2.
        const auto lo = static_cast<std::uint64_t>(std::min(fs[a], fs[b]));
        const auto hi = static_cast<std::uint64_t>(std::max(fs[a], fs[b]));
        ++shared[(lo << 32) | hi];
      }
  }
  // An ordered map, so that the linkage rows come out sorted by element pair and do not depend on
  // the iteration order of the hash table.
  std::map<std::pair<int, int>, PolyhedralLinkage> by_pair;
  for (const auto& [key, count] : shared) {
    int fa = net.former_kind[key >> 32];
    int fb = net.former_kind[key & 0xffffffffu];
    // The lower atom index may belong to the later element, so the kinds are ordered separately to
    // keep a <= b.
    if (fa > fb) std::swap(fa, fb);
    auto& l = by_pair.try_emplace({fa, fb}, PolyhedralLinkage{fa, fb, 0, 0, 0}).first->second;
    if (count == 1) ++l.corner;
    else if (count == 2) ++l.edge;
    else ++l.face;
  }
  for (const auto& [pair, l] : by_pair) net.linkage.push_back(l);
  return net;
}

// The result is parallel to `rings`. A ring without formers, or an empty one, gives 0, and each
// index is checked before the lookup.
std::vector<int> former_ring_sizes(const NetworkConnectivity& network, std::span<const std::vector<int>> rings) {
  std::vector<int> sizes;
  sizes.reserve(rings.size());
  for (const auto& ring : rings) {
    int n = 0;
    for (int v : ring) {
      if (v < 0 || v >= static_cast<int>(network.former_kind.size()))
        throw core::IndexError(fmt::format("atom {} not found (the structure has {} atoms)", v,
                                           network.former_kind.size()));
      n += network.former_kind[static_cast<std::size_t>(v)] >= 0;
    }
    sizes.push_back(n);
  }
  return sizes;
}

core::NetworkGroup network_group(const NetworkConnectivity& network) {
  core::NetworkGroup g;
  g.formers = network.formers;
  g.anions = network.anions;
  g.q.assign(network.q.begin(), network.q.end());
  g.anion_formers.assign(network.anion_former_count.begin(), network.anion_former_count.end());
  // The table needs one width for all elements, so the longest row decides it.
  std::size_t columns = 1;
  for (const auto& counts : network.q_counts) columns = std::max(columns, counts.size());
  g.q_counts = core::CountTable{network.q_counts.size(), columns,
                                std::vector<std::int64_t>(network.q_counts.size() * columns, 0)};
  // Row f starts at f * columns. With 5 columns, a row of 4 counts for f = 1 fills values 5 to 8
  // and leaves value 9 at zero.
  for (std::size_t f = 0; f < network.q_counts.size(); ++f)
    std::copy(network.q_counts[f].begin(), network.q_counts[f].end(), g.q_counts.values.begin() + f * columns);
  g.anions_around = network.anions_around;
  g.bridging_around = network.bridging_around;
  g.linkage.rows = network.linkage.size();
  g.linkage.columns = 5;
  // The five values follow the order former_a, former_b, corner, edge, face, which is the column
  // order of the stored table.
  for (const auto& l : network.linkage)
    g.linkage.values.insert(g.linkage.values.end(), {l.former_a, l.former_b, l.corner, l.edge, l.face});
  return g;
}

}  // namespace vitrel::computation
