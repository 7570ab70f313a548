// The graph layer against igraph: adjacency, all shortest paths with an edge or
// a vertex taken out, depth-limited distances.
#include "computation/bond_graph.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ring_oracle.hpp"

namespace vitrel::computation {
namespace {

namespace oracle = vitrel::test::oracle;

// Five listed pairs reduce to three edges: 1-0 repeats 0-1, and 3-3 joins a vertex to itself.
// Vertex 3 therefore has degree 1, from 0-3 alone.
TEST(BondGraph, SortsNeighboursDropsSelfLoopsAndRepeatedEdges) {
  const std::vector<Edge> edges{{2, 0}, {0, 1}, {1, 0}, {3, 3}, {0, 3}};
  const BondGraph graph(5, edges);
  EXPECT_EQ(graph.size(), 5);
  EXPECT_EQ(graph.num_edges(), 3u);
  const auto n0 = graph.neighbours(0);
  EXPECT_EQ(std::vector<int>(n0.begin(), n0.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(graph.degree(3), 1);
  EXPECT_EQ(graph.degree(4), 0);  // isolated atom
  EXPECT_TRUE(graph.has_edge(3, 0));
  EXPECT_FALSE(graph.has_edge(1, 2));
  // Three vertices are numbered 0 to 2, so an edge that names 3 must throw instead of enlarging
  // the graph.
  EXPECT_THROW(BondGraph(3, std::vector<Edge>{{0, 3}}), std::out_of_range);
}

// Copies each path the callback receives into a set, so the order of discovery does not matter.
// The check on emplace fails if the search reports the same path twice, which the set alone would
// hide. The search's return value goes out through length.
std::set<std::vector<int>> our_paths(PathSearch& search, int a, int b, const Exclusion& ex, int max_length,
                                     int& length) {
  std::set<std::vector<int>> paths;
  length = search.all_shortest_paths(
      a, b, ex, [&](std::span<const int> p) { EXPECT_TRUE(paths.emplace(p.begin(), p.end()).second); }, max_length);
  return paths;
}

std::set<std::vector<int>> reference_paths(const oracle::Graph& g, int a, int b) {
  std::set<std::vector<int>> paths;
  for (auto& p : g.all_shortest_paths(a, b)) paths.insert(p);
  return paths;
}

// Random pairs on random networks, plain, without one edge and without one vertex.
TEST(PathSearch, AllShortestPathsEqualIgraphs) {
  // One PathSearch serves all the queries of a seed, with and without exclusions, so state left
  // behind by an earlier query would show up as a wrong path set.
  for (const unsigned seed : {1u, 2u, 3u}) {
    const int n = 120;
    const auto edges = oracle::random_network(n, 0.16, seed);
    const BondGraph graph(n, edges);
    PathSearch search(graph);
    const oracle::Graph full(n, edges);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int trial = 0; trial < 60; ++trial) {
      const int a = pick(rng), b = pick(rng);
      if (a == b) continue;
      int length = 0;
      auto ours = our_paths(search, a, b, Exclusion::none(), unlimited_length, length);
      auto theirs = reference_paths(full, a, b);
      ASSERT_EQ(ours, theirs) << "pair " << a << " " << b;
      // A path of k vertices has k - 1 edges. All paths in the set are equally long, so the first
      // one gives the length; no path at all is reported as -1.
      EXPECT_EQ(length, theirs.empty() ? -1 : static_cast<int>(theirs.begin()->size()) - 1);
      EXPECT_EQ(search.shortest_path_length(a, b), length);
    }
    // Each edge removed in turn (the Guttman step).
    for (std::size_t k = 0; k < edges.size(); k += 3) {
      const auto [a, b] = edges[k];
      // The cut is made on a copy, because full is the starting point for the next removal too.
      oracle::Graph cut(full);
      cut.delete_edge(a, b);
      int length = 0;
      // The endpoints are those of the removed edge, so the paths found are the detours which
      // close rings with it.
      ASSERT_EQ(our_paths(search, a, b, Exclusion::without_edge(a, b), unlimited_length, length),
                reference_paths(cut, a, b))
          << "edge " << a << "-" << b;
    }
    // Each vertex removed in turn (the King step), paths between its neighbours.
    for (int v = 0; v < n; v += 4) {
      const auto around = graph.neighbours(v);
      if (around.size() < 2) continue;
      oracle::Graph cut(full);
      // Removing the incident edges isolates v but keeps the numbering, so paths from both sides
      // can be compared index by index.
      cut.delete_incident_edges(v);
      int length = 0;
      ASSERT_EQ(our_paths(search, around[0], around[1], Exclusion::without_vertex(v), unlimited_length, length),
                reference_paths(cut, around[0], around[1]))
          << "vertex " << v;
    }
  }
}

TEST(PathSearch, NoPathAndLengthLimit) {
  // 0-1-2-3-4 chain plus an isolated 5.
  const std::vector<Edge> edges{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  const BondGraph graph(6, edges);
  PathSearch search(graph);
  int length = 0;
  EXPECT_TRUE(our_paths(search, 0, 5, {}, unlimited_length, length).empty());
  EXPECT_EQ(length, -1);
  // The limit is inclusive: the only path from 0 to 4 has four edges, so limit 3 finds nothing and
  // gives -1, while limit 4 finds it.
  EXPECT_TRUE(our_paths(search, 0, 4, {}, 3, length).empty());
  EXPECT_EQ(length, -1);
  EXPECT_EQ(our_paths(search, 0, 4, {}, 4, length), (std::set<std::vector<int>>{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(length, 4);
  // The bond 1-2 is a bridge: without it, no path.
  EXPECT_EQ(search.shortest_path_length(1, 2, Exclusion::without_edge(2, 1)), -1);
  EXPECT_EQ(search.shortest_path_length(0, 4, Exclusion::without_vertex(2)), -1);
}

TEST(DistanceTable, HoldsExactlyThePairsWithinDepth) {
  const int n = 150;
  const auto edges = oracle::random_network(n, 0.14, 7);
  const BondGraph graph(n, edges);
  const auto reference = oracle::Graph(n, edges).distances();
  for (const int depth : {0, 1, 3, 5}) {
    for (const bool parallel : {false, true}) {
      // The serial and the parallel build must give the same table.
      const DistanceTable table(graph, depth, parallel);
      std::size_t pairs = 0;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          const int d = reference[a][b];
          const bool within = d >= 0 && d <= depth;
          // Entries are counted once per unordered pair and without the diagonal, so depth 0
          // expects no entries although distance(a, a) is 0.
          if (within && a < b) ++pairs;
          ASSERT_EQ(table.distance(a, b), within ? d : DistanceTable::infinite) << a << " " << b;
        }
      EXPECT_EQ(table.entries(), pairs);
    }
  }
}

TEST(LayeredSearch, LayersAreTheDistanceShells) {
  const int n = 100;
  const auto edges = oracle::random_network(n, 0.15, 11);
  const BondGraph graph(n, edges);
  const auto reference = oracle::Graph(n, edges).distances();
  // The same object runs from every source in turn, so each run has to clear the layers and
  // distances of the one before.
  LayeredSearch search(n);
  for (int s = 0; s < n; s += 7) {
    search.run(graph, s, 4);
    for (int d = 0; d <= 4; ++d) {
      std::set<int> expected;
      for (int v = 0; v < n; ++v)
        if (reference[s][v] == d) expected.insert(v);
      const auto layer = search.layer(d);
      EXPECT_EQ(std::set<int>(layer.begin(), layer.end()), expected) << "source " << s << " depth " << d;
    }
    for (int v = 0; v < n; ++v) {
      const int d = reference[s][v];
      // Vertices beyond depth 4 and unreachable ones both read -1 here, while DistanceTable marks
      // them with its infinite value.
      EXPECT_EQ(search.distance(v), d >= 0 && d <= 4 ? d : -1);
    }
  }
}

}  // namespace
}  // namespace vitrel::computation
