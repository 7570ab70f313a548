/*
 * Stores the bond network as sorted adjacency lists and runs breadth-first searches over it. The
 * two-sided search grows a ball around each end until they touch, then follows the stored
 * distances outwards from the meeting vertices to list the shortest paths. The one-sided search
 * collects vertices layer by layer, and the distance table runs it twice from every vertex. A
 * stored distance counts only where its stamp equals the current epoch, and a new search in the
 * same workspace replaces the results of the last one.
 */
#include "computation/bond_graph.hpp"

#include <algorithm>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace vitrel::computation {

// Lays out the lists with repeated edges included, then sorts and compacts them in place. Every
// edge is stored from both ends, which is why num_edges() halves the array length.
BondGraph::BondGraph(int num_vertices, std::span<const Edge> edges) {
  if (num_vertices < 0) throw std::invalid_argument("BondGraph: negative number of vertices");
  std::vector<int> degree(static_cast<std::size_t>(num_vertices) + 1, 0);
  for (const auto& [a, b] : edges) {
    // Checked in the first pass, before any index is used; the second pass relies on it.
    if (a < 0 || b < 0 || a >= num_vertices || b >= num_vertices)
      throw std::out_of_range("BondGraph: edge with a vertex outside 0 ... N-1");
    if (a == b) continue;
    ++degree[a];
    ++degree[b];
  }
  offsets_.assign(static_cast<std::size_t>(num_vertices) + 1, 0);
  // Running sum of the degrees: degrees 2, 1, 1 give offsets 0, 2, 3, 4.
  for (int v = 0; v < num_vertices; ++v) offsets_[v + 1] = offsets_[v] + degree[v];
  neighbours_.resize(offsets_.back());
  // The next free slot of every vertex, starting at the beginning of its list.
  std::vector<int> fill(offsets_.begin(), offsets_.end() - 1);
  for (const auto& [a, b] : edges) {
    if (a == b) continue;
    neighbours_[fill[a]++] = b;
    neighbours_[fill[b]++] = a;
  }
  // Sort every list and squeeze out repeated partners.
  std::vector<int> compact(offsets_.size(), 0);
  // The write position never passes the list being read, because lists only shrink, so copying
  // within one array loses nothing. The new offsets go to a separate array since the old ones are
  // still needed to find the next list. The edge (0, 1) given twice turns offsets 0, 2, 4 into 0,
  // 1, 2.
  std::size_t out = 0;
  for (int v = 0; v < num_vertices; ++v) {
    auto first = neighbours_.begin() + offsets_[v];
    auto last = neighbours_.begin() + offsets_[v + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    compact[v] = static_cast<int>(out);
    for (auto it = first; it != last; ++it) neighbours_[out++] = *it;
  }
  compact[num_vertices] = static_cast<int>(out);
  neighbours_.resize(out);
  neighbours_.shrink_to_fit();
  offsets_ = std::move(compact);
}

// Depends on the lists being sorted, which the constructor ensures.
bool BondGraph::has_edge(int a, int b) const {
  const auto list = neighbours(a);
  return std::binary_search(list.begin(), list.end(), b);
}

// ---------------------------------------------------------------------------

PathSearch::PathSearch(const BondGraph& graph) : graph_(graph) {
  const auto n = static_cast<std::size_t>(graph.size());
  for (Side* side : {&a_, &b_}) {
    side->stamp.assign(n, 0);
    side->dist.assign(n, 0);
  }
}

// Epoch 0 is kept for vertices never stamped: stamps start at 0 and the first search uses 1.
void PathSearch::next_epoch() {
  if (++epoch_ == 0) {  // wrapped: forget every old stamp once
    std::fill(a_.stamp.begin(), a_.stamp.end(), 0);
    std::fill(b_.stamp.begin(), b_.stamp.end(), 0);
    epoch_ = 1;
  }
}

// Does not stop at the first vertex the other side knows: the whole layer is finished, so middle
// holds every meeting vertex and no shortest path is lost.
bool PathSearch::expand(Side& side, int depth, const Side& other, const Exclusion& exclusion,
                        std::vector<int>& middle) {
  side.next.clear();
  for (const int u : side.frontier) {
    for (const int w : graph_.neighbours(u)) {
      if (side.seen(w, epoch_) || !exclusion.allows(u, w)) continue;
      // Stamped on discovery, so a vertex with several neighbours in the frontier enters the next
      // layer only once.
      side.stamp[w] = epoch_;
      side.dist[w] = depth + 1;
      side.next.push_back(w);
      if (other.seen(w, epoch_)) middle.push_back(w);
    }
  }
  // Swapping keeps the capacity of both vectors for later layers.
  side.frontier.swap(side.next);
  return !side.frontier.empty();
}

int PathSearch::meet(int source, int target, const Exclusion& exclusion, int max_length) {
  next_epoch();
  middle_.clear();
  // Here the length is 0 whatever max_length says. Both sides are stamped so that the path listing
  // finds the single vertex as its meeting point.
  if (source == target) {
    middle_.push_back(source);
    a_.stamp[source] = b_.stamp[source] = epoch_;
    a_.dist[source] = b_.dist[source] = 0;
    depth_a_ = depth_b_ = 0;
    middle_on_a_ = true;
    return 0;
  }
  a_.stamp[source] = epoch_;
  a_.dist[source] = 0;
  a_.frontier.assign(1, source);
  b_.stamp[target] = epoch_;
  b_.dist[target] = 0;
  b_.frontier.assign(1, target);
  depth_a_ = depth_b_ = 0;
  // As long as the two balls do not overlap, any path is longer than the sum of
  // their radii; the first layer that reaches the other ball therefore closes
  // exactly the shortest paths, and every vertex of it that the other side has
  // seen lies at the other side's current radius.
  while (depth_a_ + depth_b_ < max_length) {
    // Grow the cheaper side (fewer frontier vertices); ties go to the source side.
    const bool grow_a = a_.frontier.size() <= b_.frontier.size();
    Side& side = grow_a ? a_ : b_;
    Side& other = grow_a ? b_ : a_;
    int& depth = grow_a ? depth_a_ : depth_b_;
    const bool alive = expand(side, depth, other, exclusion, middle_);
    // expand() takes the radius before growth and stores depth + 1. The radius has to be raised
    // before the return below, which adds both radii. On the chain 0-1-2-3 from 0 to 3 every tie
    // goes to the source side, which arrives after three layers: 3 + 0 = 3.
    ++depth;
    if (!middle_.empty()) {
      middle_on_a_ = grow_a;
      return depth_a_ + depth_b_;
    }
    // A side with nothing left to grow has seen all it can reach without touching the other, so no
    // path exists.
    if (!alive) return -1;
  }
  return -1;
}

int PathSearch::shortest_path_length(int source, int target, const Exclusion& exclusion, int max_length) {
  return meet(source, target, exclusion, max_length);
}

// Walks back from each meeting vertex to the source, and for each way back walks forward to the
// target. Two ways back and three ahead give six calls. The visitor must not start another search
// on this object, because the walk still reads its stamps, distances and meeting vertices.
int PathSearch::all_shortest_paths(int source, int target, const Exclusion& exclusion,
                                   const std::function<void(std::span<const int>)>& visit, int max_length) {
  const int length = meet(source, target, exclusion, max_length);
  if (length < 0) return -1;
  std::vector<int> path(static_cast<std::size_t>(length) + 1);
  // The meeting vertex sits at position h from the source in every path.
  const int h = middle_on_a_ ? depth_a_ : length - depth_b_;

  // Towards the target: positions h+1 ... length, following b-distances down.
  std::function<void(int)> forward = [&](int pos) {
    if (pos == length) {
      visit(path);
      return;
    }
    const int u = path[pos];
    // Bonds left after the next step. Requiring exactly this distance keeps the walk on shortest
    // paths and inside the part the target side has stamped.
    const int want = length - pos - 1;
    for (const int w : graph_.neighbours(u)) {
      if (!b_.seen(w, epoch_) || b_.dist[w] != want || !exclusion.allows(u, w)) continue;
      path[pos + 1] = w;
      forward(pos + 1);
    }
  };
  // Towards the source: positions h-1 ... 0, following a-distances down.
  std::function<void(int)> backward = [&](int pos) {
    if (pos == 0) {
      forward(h);
      return;
    }
    const int u = path[pos];
    for (const int w : graph_.neighbours(u)) {
      // The edge is tested as w to u, the direction in which the path runs from source to target.
      if (!a_.seen(w, epoch_) || a_.dist[w] != pos - 1 || !exclusion.allows(w, u)) continue;
      path[pos - 1] = w;
      backward(pos - 1);
    }
  };
  // A shortest path crosses the meeting layer at one vertex only, so no path is visited twice.
  for (const int m : middle_) {
    path[h] = m;
    backward(h);
  }
  return length;
}

// ---------------------------------------------------------------------------

LayeredSearch::LayeredSearch(int num_vertices)
    : stamp_(static_cast<std::size_t>(num_vertices), 0), dist_(static_cast<std::size_t>(num_vertices), 0) {}

// order_ serves as both queue and result. Layer d occupies positions layer_start_[d] up to, but
// not including, layer_start_[d + 1]: a source with three neighbours and depth 1 gives starts 0,
// 1, 4.
void LayeredSearch::run(const BondGraph& graph, int source, int depth, const Exclusion& exclusion) {
  if (++epoch_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    epoch_ = 1;
  }
  order_.clear();
  layer_start_.clear();
  order_.push_back(source);
  stamp_[source] = epoch_;
  dist_[source] = 0;
  layer_start_.push_back(0);
  layer_start_.push_back(1);
  for (int d = 0; d < depth; ++d) {
    // The bounds are fixed before the loop, since order_ grows while this layer is read; indices
    // also survive its reallocation.
    const std::size_t begin = layer_start_[d], end = layer_start_[d + 1];
    for (std::size_t k = begin; k < end; ++k) {
      const int u = order_[k];
      for (const int w : graph.neighbours(u)) {
        if (stamp_[w] == epoch_ || !exclusion.allows(u, w)) continue;
        stamp_[w] = epoch_;
        dist_[w] = d + 1;
        order_.push_back(w);
      }
    }
    // An empty layer is not recorded, so depth_reached() names the last layer that holds a vertex,
    // 0 for an isolated source.
    if (order_.size() == end) break;
    layer_start_.push_back(order_.size());
  }
}

std::span<const int> LayeredSearch::layer(int d) const {
  if (d < 0 || d + 1 >= static_cast<int>(layer_start_.size())) return {};
  return {order_.data() + layer_start_[d], order_.data() + layer_start_[d + 1]};
}

// ---------------------------------------------------------------------------

DistanceTable::DistanceTable(const BondGraph& graph, int depth, bool parallel, const util::Progress* progress)
    : depth_(depth) {
  // Distances are stored in one byte each.
  if (depth > 255) throw std::invalid_argument("DistanceTable: depth above 255");
  const int n = graph.size();
  offsets_.assign(static_cast<std::size_t>(n) + 1, 0);
  // All rows are empty here, so distance() still works and returns infinite for two different
  // vertices.
  if (depth <= 0 || n == 0) return;

  // Two passes (count, then fill) keep the peak memory at the table itself.
  tbb::enumerable_thread_specific<LayeredSearch> searches([n] { return LayeredSearch(n); });
  auto count = [&](const tbb::blocked_range<int>& range) {
    LayeredSearch& search = searches.local();
    for (int v = range.begin(); v < range.end(); ++v) {
      if (progress) progress->check_stop();
      search.run(graph, v, depth);
      std::size_t higher = 0;
      for (const int w : search.order()) higher += w > v;
      // Each vertex writes only its own slot, so the parallel pass needs no lock. Until the
      // running sum below, the slot holds a count, not an offset.
      offsets_[v + 1] = higher;
    }
  };
  auto fill = [&](const tbb::blocked_range<int>& range) {
    LayeredSearch& search = searches.local();
    std::vector<std::pair<int, std::uint8_t>> row;
    for (int v = range.begin(); v < range.end(); ++v) {
      if (progress) progress->check_stop();
      // Repeats the search of the counting pass, so the row fills exactly the space reserved for
      // it.
      search.run(graph, v, depth);
      row.clear();
      for (const int w : search.order())
        if (w > v) row.emplace_back(w, static_cast<std::uint8_t>(search.distance(w)));
      // The search yields vertices by distance; the lookup needs them by index.
      std::sort(row.begin(), row.end());
      std::size_t k = offsets_[v];
      for (const auto& [w, d] : row) {
        partners_[k] = w;
        distances_[k] = d;
        ++k;
      }
    }
  };
  const tbb::blocked_range<int> all(0, n, 64);
  if (parallel) tbb::parallel_for(all, count);
  else count(all);
  // Has to run between the two passes: counts 2, 1, 0 become offsets 0, 2, 3, 3, which size the
  // arrays and tell each row where to start.
  for (int v = 0; v < n; ++v) offsets_[v + 1] += offsets_[v];
  partners_.resize(offsets_.back());
  distances_.resize(offsets_.back());
  if (parallel) tbb::parallel_for(all, fill);
  else fill(all);
}

int DistanceTable::distance(int a, int b) const {
  if (a == b) return 0;
  // A pair is stored only in the row of its lower index.
  if (a > b) std::swap(a, b);
  const int* first = partners_.data() + offsets_[a];
  const int* last = partners_.data() + offsets_[a + 1];
  const int* it = std::lower_bound(first, last, b);
  if (it == last || *it != b) return infinite;
  return distances_[static_cast<std::size_t>(it - partners_.data())];
}

std::size_t DistanceTable::memory_bytes() const {
  return offsets_.size() * sizeof(std::size_t) + partners_.size() * sizeof(int) +
         distances_.size() * sizeof(std::uint8_t);
}

}  // namespace vitrel::computation
