// Ring enumeration on plain graphs: hand-checked small cases, then the igraph
// reference (each definition carried out literally) on random networks, serial
// against parallel, and invariance under renumbering of the atoms.
#include "computation/ring_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "ring_oracle.hpp"

namespace vitrel::computation {
namespace {

namespace oracle = vitrel::test::oracle;
using RingSet = std::set<std::vector<int>>;

RingSet as_set(const std::vector<RingIndexes>& rings) {
  RingSet set(rings.begin(), rings.end());
  EXPECT_EQ(set.size(), rings.size()) << "a ring is reported twice";
  return set;
}

TEST(CanonicalRing, SmallestFirstThenSmallerNeighbourSecond) {
  const std::vector<std::pair<RingIndexes, RingIndexes>> cases{
      {{5, 3, 9, 1, 7}, {1, 7, 5, 3, 9}},  // last (9) above second (7): direction kept
      {{2, 1, 3}, {1, 2, 3}},              // rotated to 1 3 2, then reversed
      {{1, 2, 3}, {1, 2, 3}},
      {{4, 8, 6, 0}, {0, 4, 8, 6}},
      {{0, 6, 8, 4}, {0, 4, 8, 6}},
      {{7}, {7}},
  };
  for (const auto& [ring, expected] : cases) EXPECT_EQ(canonical_ring(ring), expected);
}

TEST(MaxHalfRingSize, RoundsHalvesToEven) {
  const std::vector<std::pair<int, int>> cases{{24, 12}, {7, 4}, {5, 2}, {9, 4}, {11, 6}, {1, 0},
                                               {2, 1},   {3, 2}, {12, 6}, {16, 8}, {20, 10}};
  for (const auto& [cutoff, half] : cases) EXPECT_EQ(max_half_ring_size(cutoff), half) << cutoff;
  EXPECT_THROW(max_half_ring_size(-2), std::invalid_argument);
}

struct AllKinds {
  RingSet guttman, king, primitive, primitive_king;
};

AllKinds all_kinds(int n, const std::vector<Edge>& edges, int max_half, int threads = 0) {
  const BondGraph graph(n, edges);
  SearchOptions options;
  options.threads = threads;
  return {as_set(guttman_rings(graph, edges, std::nullopt, options)),
          as_set(king_rings(graph, std::nullopt, false, options)),
          as_set(primitive_rings(graph, max_half, std::nullopt, options)),
          as_set(king_rings(graph, std::nullopt, true, options))};
}

TEST(RingSearch, IsolatedTriangleIsOneRingUnderEveryDefinition) {
  const std::vector<Edge> edges{{0, 1}, {1, 2}, {2, 0}};
  const auto rings = all_kinds(4, edges, 12);
  const RingSet triangle{{0, 1, 2}};
  EXPECT_EQ(rings.guttman, triangle);
  EXPECT_EQ(rings.king, triangle);
  EXPECT_EQ(rings.primitive, triangle);
  EXPECT_EQ(rings.primitive_king, triangle);
}

// A six-ring and a four-ring sharing the bond 0-1:
//   4-ring 0-1-2-3, 6-ring 0-1-4-5-6-7, outer 8-ring 0-3-2-1-4-5-6-7.
// Guttman: every bond's shortest closure is one of the two small rings.
// King: around atom 0 the pair (3, 7) can only be joined around both rings, so
// the 8-ring is a King ring; it is not primitive (0-1 is a shortcut).
TEST(RingSearch, BicycleOfFourAndSixRing) {
  const std::vector<Edge> edges{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0}};
  const RingIndexes four{0, 1, 2, 3}, six{0, 1, 4, 5, 6, 7}, eight{0, 3, 2, 1, 4, 5, 6, 7};
  EXPECT_EQ(canonical_ring(eight), (RingIndexes{0, 3, 2, 1, 4, 5, 6, 7}));
  for (const int threads : {0, 2}) {
    const auto rings = all_kinds(8, edges, 12, threads);
    EXPECT_EQ(rings.guttman, (RingSet{four, six}));
    EXPECT_EQ(rings.king, (RingSet{four, six, eight}));
    EXPECT_EQ(rings.primitive, (RingSet{four, six}));
    EXPECT_EQ(rings.primitive_king, (RingSet{four, six}));
  }
}

TEST(RingSearch, ChainsBridgesAndEmptyGraphsGiveNoExtraRings) {
  // A chain, then two triangles joined by the bridge 2-3 (no ring through it).
  const std::vector<Edge> chain{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  const auto none = all_kinds(5, chain, 12);
  EXPECT_TRUE(none.guttman.empty() && none.king.empty() && none.primitive.empty() && none.primitive_king.empty());

  const std::vector<Edge> bridged{{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 3}};
  const auto two = all_kinds(6, bridged, 12);
  const RingSet triangles{{0, 1, 2}, {3, 4, 5}};
  EXPECT_EQ(two.guttman, triangles);
  EXPECT_EQ(two.king, triangles);
  EXPECT_EQ(two.primitive, triangles);

  const auto empty = all_kinds(3, {}, 12);
  EXPECT_TRUE(empty.guttman.empty() && empty.king.empty() && empty.primitive.empty());
}

// Separate simple cycles of 3 ... 12 atoms: each is primitive, and the size
// limit is 2 L_max for even and 2 L_max + 1 for odd rings.
TEST(RingSearch, PrimitiveSizeLimitFollowsTheCutoff) {
  std::vector<Edge> edges;
  int n = 0;
  for (int size = 3; size <= 12; ++size) {
    for (int k = 0; k < size; ++k) edges.emplace_back(n + k, n + (k + 1) % size);
    n += size;
  }
  const BondGraph graph(n, edges);
  for (const auto& [cutoff, largest] : std::vector<std::pair<int, int>>{{5, 5}, {7, 9}, {12, 12}, {16, 12}, {2, 3}}) {
    std::set<int> sizes;
    for (const auto& ring : primitive_rings(graph, max_half_ring_size(cutoff), std::nullopt))
      sizes.insert(static_cast<int>(ring.size()));
    std::set<int> expected;
    for (int size = 3; size <= largest; ++size) expected.insert(size);
    EXPECT_EQ(sizes, expected) << "cutoff " << cutoff;
  }
}

// Random geometric networks (triangles, odd rings, dead ends) and their
// bond-decorated versions (only even rings, like the Si-O network).
struct Network {
  int n;
  std::vector<Edge> edges;
};

std::vector<Network> random_networks() {
  std::vector<Network> nets;
  for (const unsigned seed : {21u, 22u, 23u}) nets.push_back({70, oracle::random_network(70, 0.24, seed)});
  for (const unsigned seed : {31u, 32u}) {
    const auto base = oracle::random_network(40, 0.3, seed);
    int total = 0;
    auto edges = oracle::decorated(40, base, total);
    nets.push_back({total, edges});
  }
  return nets;
}

TEST(RingSearch, EqualsIgraphReferenceOnRandomNetworks) {
  int net_index = 0;
  for (const auto& [n, edges] : random_networks()) {
    SCOPED_TRACE("network " + std::to_string(net_index++));
    const int max_half = 6;
    const auto serial = all_kinds(n, edges, max_half);
    EXPECT_EQ(serial.guttman, oracle::guttman(n, edges));
    EXPECT_EQ(serial.king, oracle::king(n, edges));
    EXPECT_EQ(serial.primitive_king, oracle::king(n, edges, true));
    EXPECT_EQ(serial.primitive, oracle::primitive_rings(n, edges, max_half, oracle::all_atoms(n)));
    EXPECT_FALSE(serial.guttman.empty());

    const auto parallel = all_kinds(n, edges, max_half, 2);
    EXPECT_EQ(parallel.guttman, serial.guttman);
    EXPECT_EQ(parallel.king, serial.king);
    EXPECT_EQ(parallel.primitive, serial.primitive);
    EXPECT_EQ(parallel.primitive_king, serial.primitive_king);
  }
}

// With only some start atoms the search runs as written (not from each ring's
// smallest atom); compare with the reference from the same start atoms.
TEST(RingSearch, StartAtomsEqualIgraphReference) {
  const int n = 80;
  const auto edges = oracle::random_network(n, 0.22, 41);
  const BondGraph graph(n, edges);
  const std::vector<int> start{3, 17, 18, 40, 62, 79};
  EXPECT_EQ(as_set(primitive_rings(graph, 5, start)), oracle::primitive_rings(n, edges, 5, start));

  // Guttman from start atoms: the bonds touching them.
  RingSet expected;
  const oracle::Graph full(n, edges);
  for (const auto& [a, b] : edges) {
    if (std::find(start.begin(), start.end(), a) == start.end() &&
        std::find(start.begin(), start.end(), b) == start.end())
      continue;
    oracle::Graph cut(full);
    cut.delete_edge(a, b);
    for (auto& p : cut.all_shortest_paths(a, b)) expected.insert(oracle::canonical(p));
  }
  EXPECT_EQ(as_set(guttman_rings(graph, edges, start)), expected);

  // King from start atoms: a subset of all King rings, each through a start atom.
  const auto king = as_set(king_rings(graph, start, false));
  const auto all_king = oracle::king(n, edges);
  for (const auto& ring : king) {
    EXPECT_TRUE(all_king.count(ring));
    EXPECT_TRUE(std::any_of(ring.begin(), ring.end(),
                            [&](int v) { return std::find(start.begin(), start.end(), v) != start.end(); }));
  }
  EXPECT_THROW(primitive_rings(graph, 5, std::vector<int>{n}), std::out_of_range);
}

TEST(RingSearch, ResultsDoNotDependOnAtomNumbering) {
  const int n = 90;
  const auto edges = oracle::random_network(n, 0.22, 51);
  const auto original = all_kinds(n, edges, 6);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<Edge> renamed;
    for (const auto& [a, b] : edges) renamed.emplace_back(perm[b], perm[a]);
    std::shuffle(renamed.begin(), renamed.end(), rng);
    const auto permuted = all_kinds(n, renamed, 6);
    std::vector<int> inverse(n);
    for (int v = 0; v < n; ++v) inverse[perm[v]] = v;
    auto back = [&](const RingSet& rings) {
      RingSet result;
      for (auto ring : rings) {
        for (int& v : ring) v = inverse[v];
        result.insert(canonical_ring(ring));
      }
      return result;
    };
    EXPECT_EQ(back(permuted.guttman), original.guttman);
    EXPECT_EQ(back(permuted.king), original.king);
    EXPECT_EQ(back(permuted.primitive), original.primitive);
    EXPECT_EQ(back(permuted.primitive_king), original.primitive_king);
  }
}

TEST(RingSearch, ListsAreSortedBySizeThenIndexes) {
  const int n = 70;
  const auto edges = oracle::random_network(n, 0.24, 21);
  const auto rings = primitive_rings(BondGraph(n, edges), 6, std::nullopt);
  ASSERT_GT(rings.size(), 2u);
  EXPECT_TRUE(std::is_sorted(rings.begin(), rings.end(), [](const RingIndexes& a, const RingIndexes& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }));
}

TEST(RingSearch, SerialProgressCallbacksSeeEveryItem) {
  const std::vector<Edge> edges{{0, 1}, {1, 2}, {2, 0}, {2, 3}};
  const BondGraph graph(5, edges);
  std::vector<std::size_t> before, after;
  SearchOptions options;
  options.before_item = [&](std::size_t i, std::size_t items) {
    EXPECT_EQ(items, 5u);
    before.push_back(i);
  };
  options.after_item = [&](std::size_t done, std::size_t) { after.push_back(done); };
  primitive_rings(graph, 3, std::nullopt, options);
  EXPECT_EQ(before, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(after, (std::vector<std::size_t>{1, 2, 3, 4, 5}));

  std::atomic<std::size_t> finished{0};
  SearchOptions parallel;
  parallel.threads = 2;
  parallel.after_item = [&](std::size_t, std::size_t) { ++finished; };
  guttman_rings(graph, edges, std::nullopt, parallel);
  EXPECT_EQ(finished.load(), edges.size());
}

}  // namespace
}  // namespace vitrel::computation
