/*
 * Lists the rings of a network by definitions simple enough to follow by hand, and makes networks
 * to try them on. Graph owns one igraph graph; guttman and king copy it, cut bonds in the copy and
 * take the shortest ways round, while primitive_rings pairs shortest paths in the uncut graph.
 * Each search passes its rings through canonical into a RingSet, so a ring found many times counts
 * once and two results compare directly.
 */
#pragma once
// A slow, literal reference for the ring tests, built on igraph: each ring
// definition carried out step by step with igraph's edge deletion, all-shortest-
// paths and distance-matrix routines, on a fresh copy of the graph per item.
// Shared by the ring test programs; not part of the library.
#include <igraph/igraph.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vitrel::test::oracle {

using Edge = std::pair<int, int>;
using RingSet = std::set<std::vector<int>>;

inline void check(igraph_error_t code) {
  if (code != IGRAPH_SUCCESS) throw std::runtime_error("igraph call failed");
}

// Turns the ring so that its smallest atom comes first, then picks the direction with the smaller
// neighbour second. For example 3 1 4 2 becomes 1 4 2 3 and, as 3 is less than 4, 1 3 2 4. The
// atoms must be distinct.
inline std::vector<int> canonical(std::vector<int> ring) {
  std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
  if (ring.size() > 2 && ring.back() < ring[1]) std::reverse(ring.begin() + 1, ring.end());
  return ring;
}

class Graph {
 public:
  Graph(int n, const std::vector<Edge>& edges) {
    igraph_vector_int_t list;
    check(igraph_vector_int_init(&list, 2 * static_cast<igraph_integer_t>(edges.size())));
    for (std::size_t k = 0; k < edges.size(); ++k) {
      VECTOR(list)[2 * k] = edges[k].first;
      VECTOR(list)[2 * k + 1] = edges[k].second;
    }
    check(igraph_create(&graph_, &list, n, IGRAPH_UNDIRECTED));
    igraph_vector_int_destroy(&list);
  }
  // A full copy, so edges can be deleted from it without touching the source. Assignment is
  // deleted, as a member-wise copy would leave two owners of the same memory.
  Graph(const Graph& other) { check(igraph_copy(&graph_, &other.graph_)); }
  Graph& operator=(const Graph&) = delete;
  ~Graph() { igraph_destroy(&graph_); }

  igraph_t* get() { return &graph_; }
  const igraph_t* get() const { return &graph_; }
  int size() const { return static_cast<int>(igraph_vcount(&graph_)); }

  void delete_edge(int a, int b) {
    igraph_integer_t eid = 0;
    check(igraph_get_eid(&graph_, &eid, a, b, IGRAPH_UNDIRECTED, true));
    check(igraph_delete_edges(&graph_, igraph_ess_1(eid)));
  }
  // The atom itself stays as an isolated vertex; removing it would renumber the others and the
  // paths would name wrong atoms.
  void delete_incident_edges(int v) {
    igraph_vector_int_t incident;
    check(igraph_vector_int_init(&incident, 0));
    check(igraph_incident(&graph_, &incident, v, IGRAPH_ALL));
    igraph_es_t es;
    check(igraph_es_vector_copy(&es, &incident));
    check(igraph_delete_edges(&graph_, es));
    igraph_es_destroy(&es);
    igraph_vector_int_destroy(&incident);
  }
  std::vector<int> neighbours(int v) const {
    igraph_vector_int_t list;
    check(igraph_vector_int_init(&list, 0));
    check(igraph_neighbors(&graph_, &list, v, IGRAPH_ALL));
    std::vector<int> result(static_cast<std::size_t>(igraph_vector_int_size(&list)));
    for (std::size_t k = 0; k < result.size(); ++k) result[k] = static_cast<int>(VECTOR(list)[k]);
    igraph_vector_int_destroy(&list);
    return result;
  }
  bool adjacent(int a, int b) const {
    igraph_bool_t result = false;
    check(igraph_are_connected(&graph_, a, b, &result));
    return result;
  }
  // Every shortest path from -> to as a vertex list.
  std::vector<std::vector<int>> all_shortest_paths(int from, int to) const {
    igraph_vector_int_list_t paths;
    check(igraph_vector_int_list_init(&paths, 0));
    check(igraph_get_all_shortest_paths(&graph_, &paths, nullptr, nullptr, from, igraph_vss_1(to), IGRAPH_ALL));
    std::vector<std::vector<int>> result;
    for (igraph_integer_t k = 0; k < igraph_vector_int_list_size(&paths); ++k) {
      const igraph_vector_int_t* p = igraph_vector_int_list_get_ptr(&paths, k);
      std::vector<int> path;
      for (igraph_integer_t m = 0; m < igraph_vector_int_size(p); ++m) path.push_back(static_cast<int>(VECTOR(*p)[m]));
      if (path.size() >= 2 || from == to) result.push_back(path);
    }
    igraph_vector_int_list_destroy(&paths);
    return result;
  }
  // Full distance matrix, -1 for unreachable.
  std::vector<std::vector<int>> distances() const {
    igraph_matrix_t m;
    check(igraph_matrix_init(&m, 0, 0));
    check(igraph_distances(&graph_, &m, igraph_vss_all(), igraph_vss_all(), IGRAPH_ALL));
    const int n = size();
    std::vector<std::vector<int>> d(n, std::vector<int>(n, -1));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double x = MATRIX(m, i, j);
        if (std::isfinite(x)) d[i][j] = static_cast<int>(x);
      }
    igraph_matrix_destroy(&m);
    return d;
  }

 private:
  igraph_t graph_;
};

inline std::vector<int> all_atoms(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Without the bond a-b, each shortest path from a to b closes to a ring with that bond. In the
// square 0-1-2-3, cutting 0-1 leaves 0 3 2 1, stored as 0 1 2 3; the other three bonds give the
// same ring. A bond in no ring leaves no path.
inline RingSet guttman(int n, const std::vector<Edge>& edges) {
  const Graph full(n, edges);
  RingSet rings;
  for (const auto& [a, b] : edges) {
    Graph g(full);
    g.delete_edge(a, b);
    for (auto& path : g.all_shortest_paths(a, b)) rings.insert(canonical(path));
  }
  return rings;
}

// A ring fails if two of its atoms are closer in the network than along the ring. In a
// six-membered ring positions 0 and 3 are 3 bonds apart, so a path of 2 through an outside atom
// rejects it.
inline bool primitive(const std::vector<std::vector<int>>& d, const std::vector<int>& ring) {
  const int n = static_cast<int>(ring.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const int along = std::min(j - i, n - (j - i));
      const int dist = d[ring[i]][ring[j]];
      if (dist >= 0 && dist < along) return false;
    }
  return true;
}

inline RingSet king(int n, const std::vector<Edge>& edges, bool primitive_only = false) {
  const Graph full(n, edges);
  std::vector<std::vector<int>> d;
  // Taken from the uncut graph, because a shortcut may run through the atom cut off below.
  if (primitive_only) d = full.distances();
  RingSet rings;
  for (int v = 0; v < n; ++v) {
    const auto around = full.neighbours(v);
    if (around.size() < 2) continue;
    Graph g(full);
    // Cutting v off keeps the paths between its neighbours from running through it; adding v at
    // the end then closes the ring.
    g.delete_incident_edges(v);
    for (std::size_t i = 0; i < around.size(); ++i)
      for (std::size_t j = i + 1; j < around.size(); ++j)
        for (auto& path : g.all_shortest_paths(around[i], around[j])) {
          path.push_back(v);
          auto ring = canonical(path);
          if (!primitive_only || primitive(d, ring)) rings.insert(ring);
        }
  }
  return rings;
}

// Index 0, the common start, is not compared. With 0 1 3 and 0 2 3 a tail of 1 gives true, since
// only 1 and 2 are compared; a tail of 0 gives false because both hold 3.
inline bool share_only(const std::vector<int>& p, const std::vector<int>& q, std::size_t allowed_tail) {
  // p and q start at s; with allowed_tail 1 they may also share their last vertex.
  std::set<int> inner(p.begin() + 1, p.end() - static_cast<long>(allowed_tail));
  for (std::size_t k = 1; k + allowed_tail < q.size(); ++k)
    if (inner.count(q[k])) return false;
  if (allowed_tail == 0 && std::find(p.begin() + 1, p.end(), q.back()) != p.end()) return false;
  return true;
}

// Primitive rings from the given start atoms, word for word: distance table,
// layers T_L, pairs of shortest paths, shortcut test.
inline RingSet primitive_rings(int n, const std::vector<Edge>& edges, int max_half, const std::vector<int>& start) {
  const Graph g(n, edges);
  const auto d = g.distances();
  RingSet rings;
  for (const int s : start)
    for (int L = 1; L <= max_half; ++L) {
      std::vector<int> layer;
      for (int t = 0; t < n; ++t)
        if (d[s][t] == L) layer.push_back(t);
      for (const int t : layer) {  // even rings
        if (s >= t) continue;
        const auto paths = g.all_shortest_paths(s, t);
        for (std::size_t x = 0; x < paths.size(); ++x)
          for (std::size_t y = x + 1; y < paths.size(); ++y) {
            if (!share_only(paths[x], paths[y], 1)) continue;
            std::vector<int> ring = paths[x];
            // Adds the second path backwards without its two ends: for L = 2, 0 1 3 and 0 2 3 give
            // 0 1 3 2, a ring of 2L atoms.
            for (int k = L - 1; k >= 1; --k) ring.push_back(paths[y][k]);
            if (primitive(d, ring)) rings.insert(canonical(ring));
          }
      }
      for (const int t0 : layer)  // odd rings
        for (const int t1 : layer) {
          if (t1 <= t0 || !g.adjacent(t0, t1)) continue;
          const auto p0 = g.all_shortest_paths(s, t0);
          const auto p1 = g.all_shortest_paths(s, t1);
          for (const auto& p : p0)
            for (const auto& q : p1) {
              if (!share_only(p, q, 0)) continue;
              std::vector<int> ring = p;
              // Here the second path keeps its end t1, which is bonded to t0. With L = 1 the paths
              // 0 1 and 0 2 give the triangle 0 1 2; in general the ring has 2L + 1 atoms.
              for (int k = L; k >= 1; --k) ring.push_back(q[k]);
              if (primitive(d, ring)) rings.insert(canonical(ring));
            }
        }
    }
  return rings;
}

// Random geometric graph in a periodic unit cube: n points, bonded below
// `reach`. Gives triangles, odd and even rings, dangling ends and bridges.
inline std::vector<Edge> random_network(int n, double reach, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::array<double, 3>> p(n);
  for (auto& x : p) x = {u(rng), u(rng), u(rng)};
  std::vector<Edge> edges;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      double r2 = 0;
      for (int c = 0; c < 3; ++c) {
        double dx = std::abs(p[i][c] - p[j][c]);
        // Nearest periodic image: 0.05 and 0.95 are 0.9 apart directly but 0.1 across the
        // boundary.
        dx = std::min(dx, 1.0 - dx);
        r2 += dx * dx;
      }
      if (r2 < reach * reach) edges.emplace_back(i, j);
    }
  return edges;
}

// Same, then every bond decorated with a bridging vertex (a-SiO2-like: nodes
// of one kind only joined through two-fold vertices, so all rings are even).
inline std::vector<Edge> decorated(int n, const std::vector<Edge>& edges, int& total) {
  std::vector<Edge> result;
  // New vertices are numbered from n on, and total returns the new count. Three nodes with bonds
  // 0-1 and 1-2 get vertices 3 and 4, so total becomes 5.
  total = n;
  for (const auto& [a, b] : edges) {
    const int o = total++;
    result.emplace_back(a, o);
    result.emplace_back(o, b);
  }
  return result;
}

}  // namespace vitrel::test::oracle
