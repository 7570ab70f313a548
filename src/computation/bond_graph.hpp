#pragma once
// The bond network as a compact adjacency array (CSR) and the breadth-first
// searches the ring enumeration needs: all shortest paths between two vertices
// (bidirectional search, optionally with one edge or one vertex taken out, the
// graph itself is never copied or changed), shortest-path lengths, and a
// depth-limited distance table that holds only the neighbourhood of every atom.
//
// Search workspaces keep per-vertex arrays stamped with an epoch, so a search
// touches only the vertices it reaches and nothing is cleared between searches.
// One workspace per thread; the graph and the distance table are read-only and
// shared.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "util/progress.hpp"

namespace vitrel::computation {

using Edge = std::pair<int, int>;

class BondGraph {
 public:
  BondGraph() = default;
  // Vertices 0 ... num_vertices-1. Self-loops are dropped and an edge listed
  // twice becomes one edge (two images of the same atom bonded at once only
  // happen in cells hardly larger than twice the bond length). Each neighbour
  // list is sorted, so nothing depends on the order of the input.
  BondGraph(int num_vertices, std::span<const Edge> edges);

  int size() const { return static_cast<int>(offsets_.size()) - 1; }
  std::size_t num_edges() const { return neighbours_.size() / 2; }
  std::span<const int> neighbours(int v) const {
    return {neighbours_.data() + offsets_[v], neighbours_.data() + offsets_[v + 1]};
  }
  int degree(int v) const { return offsets_[v + 1] - offsets_[v]; }
  bool has_edge(int a, int b) const;

 private:
  std::vector<int> offsets_{0};
  std::vector<int> neighbours_;
};

// What a search must not use: one vertex and/or one edge (a, b). -1 = none.
struct Exclusion {
  int vertex = -1;
  int edge_a = -1;
  int edge_b = -1;

  static Exclusion none() { return {}; }
  static Exclusion without_vertex(int v) { return {v, -1, -1}; }
  static Exclusion without_edge(int a, int b) { return {-1, a, b}; }
  bool allows(int from, int to) const {
    return to != vertex && !((from == edge_a && to == edge_b) || (from == edge_b && to == edge_a));
  }
};

constexpr int unlimited_length = std::numeric_limits<int>::max();

// Reusable per-thread buffers for the two-sided search between a pair of vertices.
class PathSearch {
 public:
  explicit PathSearch(const BondGraph& graph);

  // Calls `visit` with every shortest path source ... target (vertex sequence,
  // both ends included) that avoids `exclusion`, provided the paths have at most
  // `max_length` edges. Returns the path length in edges, or -1 when there is no
  // such path. The span passed to `visit` is only valid during the call.
  int all_shortest_paths(int source, int target, const Exclusion& exclusion,
                         const std::function<void(std::span<const int>)>& visit,
                         int max_length = unlimited_length);

  // Shortest-path length, or -1 when the vertices are not joined within max_length.
  int shortest_path_length(int source, int target, const Exclusion& exclusion = {},
                           int max_length = unlimited_length);

 private:
  struct Side {
    std::vector<std::uint32_t> stamp;
    std::vector<int> dist;
    std::vector<int> frontier, next;
    bool seen(int v, std::uint32_t epoch) const { return stamp[v] == epoch; }
  };

  // Expands `side` by one layer; fills `middle` with the new vertices the other
  // side has already reached. Returns false when the side's frontier is empty.
  bool expand(Side& side, int depth, const Side& other, const Exclusion& exclusion, std::vector<int>& middle);
  // Two-sided search; returns the length and leaves the meeting layer in middle_.
  int meet(int source, int target, const Exclusion& exclusion, int max_length);
  void next_epoch();

  const BondGraph& graph_;
  std::uint32_t epoch_ = 0;
  Side a_, b_;
  std::vector<int> middle_;
  bool middle_on_a_ = true;
  int depth_a_ = 0, depth_b_ = 0;
};

// Distances from every vertex to the vertices at most `depth` bonds away, kept
// per vertex only for the partners of higher index (sorted), so the table grows
// with the number of atoms times the size of a neighbourhood, not with N^2.
class DistanceTable {
 public:
  static constexpr int infinite = std::numeric_limits<int>::max();

  DistanceTable() = default;
  // `parallel` spreads the breadth-first searches over the TBB pool. A stop
  // requested on `progress` throws util::Cancelled within a few searches.
  DistanceTable(const BondGraph& graph, int depth, bool parallel, const util::Progress* progress = nullptr);

  int depth() const { return depth_; }
  // Distance between a and b; `infinite` when it exceeds depth().
  int distance(int a, int b) const;
  std::size_t entries() const { return partners_.size(); }
  std::size_t memory_bytes() const;

 private:
  int depth_ = 0;
  std::vector<std::size_t> offsets_{0};
  std::vector<int> partners_;
  std::vector<std::uint8_t> distances_;
};

// Epoch-stamped breadth-first search from one vertex up to a depth limit. After
// `run`, `order()` lists the reached vertices by distance and `layer(d)` the
// ones at distance exactly d.
class LayeredSearch {
 public:
  explicit LayeredSearch(int num_vertices);

  void run(const BondGraph& graph, int source, int depth, const Exclusion& exclusion = {});
  bool reached(int v) const { return stamp_[v] == epoch_; }
  int distance(int v) const { return reached(v) ? dist_[v] : -1; }
  std::span<const int> order() const { return order_; }
  std::span<const int> layer(int d) const;
  int depth_reached() const { return static_cast<int>(layer_start_.size()) - 2; }

 private:
  std::uint32_t epoch_ = 0;
  std::vector<std::uint32_t> stamp_;
  std::vector<int> dist_;
  std::vector<int> order_;
  std::vector<std::size_t> layer_start_;
};

}  // namespace vitrel::computation
