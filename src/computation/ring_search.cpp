#include "computation/ring_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace vitrel::computation {

void make_canonical(std::span<int> ring) {
  if (ring.size() < 2) return;
  std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
  if (ring.back() < ring[1]) std::reverse(ring.begin() + 1, ring.end());
}

RingIndexes canonical_ring(RingIndexes ring) {
  make_canonical(ring);
  return ring;
}

int max_half_ring_size(int cutoff_size) {
  if (cutoff_size < 0) throw std::invalid_argument("max_half_ring_size: negative cutoff");
  // cutoff/2 is an integer or exactly a half; halves go to the even neighbour.
  const int half = cutoff_size / 2;
  if (cutoff_size % 2 == 0) return half;
  return half % 2 == 0 ? half : half + 1;
}

// ---------------------------------------------------------------------------
// RingCollection

std::uint64_t RingCollection::hash(std::span<const int> ring) const {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ ring.size();
  for (const int v : ring) {
    h ^= static_cast<std::uint32_t>(v);
    h *= 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

void RingCollection::grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < size(); ++i) {
    std::size_t k = hash((*this)[i]) & mask;
    while (slots[k] != 0) k = (k + 1) & mask;
    slots[k] = static_cast<std::uint32_t>(i + 1);
  }
  slots_.swap(slots);
}

bool RingCollection::contains(std::span<const int> ring) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = hash(ring) & mask; slots_[k] != 0; k = (k + 1) & mask) {
    const auto other = (*this)[slots_[k] - 1];
    if (std::equal(ring.begin(), ring.end(), other.begin(), other.end())) return true;
  }
  return false;
}

bool RingCollection::insert(std::span<const int> ring) {
  if (2 * (size() + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t k = hash(ring) & mask;
  for (; slots_[k] != 0; k = (k + 1) & mask) {
    const auto other = (*this)[slots_[k] - 1];
    if (std::equal(ring.begin(), ring.end(), other.begin(), other.end())) return false;
  }
  if (size() + 1 > std::numeric_limits<std::uint32_t>::max() - 1)
    throw std::length_error("Too many rings to hold.");
  data_.insert(data_.end(), ring.begin(), ring.end());
  starts_.push_back(data_.size());
  slots_[k] = static_cast<std::uint32_t>(size());
  return true;
}

void RingCollection::merge(const RingCollection& other) {
  for (std::size_t i = 0; i < other.size(); ++i) insert(other[i]);
}

std::vector<RingIndexes> RingCollection::sorted() const {
  std::vector<std::size_t> order(size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
    const auto a = (*this)[x], b = (*this)[y];
    if (a.size() != b.size()) return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  std::vector<RingIndexes> result;
  result.reserve(order.size());
  for (const std::size_t i : order) {
    const auto ring = (*this)[i];
    result.emplace_back(ring.begin(), ring.end());
  }
  return result;
}

namespace {

// ---------------------------------------------------------------------------
// Running items serially or on the TBB pool, one worker object per thread.

template <class Worker, class Make>
RingCollection run_items(std::size_t items, const SearchOptions& options, Make make) {
  util::Progress& progress = options.progress ? *options.progress : util::no_progress();
  if (options.threads == 0) {
    std::unique_ptr<Worker> worker = make();
    for (std::size_t i = 0; i < items; ++i) {
      progress.check_stop();
      if (options.before_item) options.before_item(i, items);
      worker->process(i);
      if (options.after_item) options.after_item(i + 1, items);
      progress.report_count(i + 1, items);
    }
    return std::move(worker->rings);
  }
  tbb::enumerable_thread_specific<std::unique_ptr<Worker>> workers([&] { return make(); });
  std::atomic<std::size_t> finished{0};
  tbb::task_arena arena(std::max(1, options.threads));
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, items, 4), [&](const tbb::blocked_range<std::size_t>& r) {
      Worker& worker = *workers.local();
      for (std::size_t i = r.begin(); i < r.end(); ++i) {
        // A throw here cancels the other workers' ranges too.
        progress.check_stop();
        worker.process(i);
        const std::size_t done = ++finished;
        if (options.after_item) options.after_item(done, items);
        progress.report_count(done, items);
      }
    });
  });
  RingCollection merged;
  for (auto& worker : workers) {
    if (merged.size() == 0) merged = std::move(worker->rings);
    else merged.merge(worker->rings);
  }
  return merged;
}

std::vector<int> all_vertices(const BondGraph& graph) {
  std::vector<int> all(static_cast<std::size_t>(graph.size()));
  std::iota(all.begin(), all.end(), 0);
  return all;
}

void check_start(const BondGraph& graph, const std::vector<int>& start) {
  for (const int v : start)
    if (v < 0 || v >= graph.size())
      throw std::out_of_range("Start atom index " + std::to_string(v) + " is outside the structure.");
}

// Is there a pair of ring atoms that the graph joins by a shorter way than the ring?
class ShortcutCheck {
 public:
  explicit ShortcutCheck(const BondGraph& graph)
      : graph_(graph), search_(graph.size()), stamp_(static_cast<std::size_t>(graph.size()), 0),
        position_(static_cast<std::size_t>(graph.size()), 0) {}

  bool primitive(std::span<const int> ring) {
    if (++epoch_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      epoch_ = 1;
    }
    const int n = static_cast<int>(ring.size());
    for (int i = 0; i < n; ++i) {
      stamp_[ring[i]] = epoch_;
      position_[ring[i]] = i;
    }
    // A shortcut is shorter than a ring distance, which is at most n/2.
    const int depth = n / 2 - 1;
    if (depth <= 0) return true;
    for (int i = 0; i < n; ++i) {
      search_.run(graph_, ring[i], depth);
      for (const int v : search_.order()) {
        if (stamp_[v] != epoch_) continue;
        const int gap = std::abs(position_[v] - i);
        if (search_.distance(v) < std::min(gap, n - gap)) return false;
      }
    }
    return true;
  }

 private:
  const BondGraph& graph_;
  LayeredSearch search_;
  std::uint32_t epoch_ = 0;
  std::vector<std::uint32_t> stamp_;
  std::vector<int> position_;
};

// ---------------------------------------------------------------------------
// Guttman and King workers

struct GuttmanWorker {
  GuttmanWorker(const BondGraph& g, std::span<const Edge> e, const std::vector<char>* mask)
      : graph(g), edges(e), start_mask(mask), search(g) {}

  void process(std::size_t k) {
    const auto [a, b] = edges[k];
    if (a == b) return;
    if (start_mask != nullptr && !(*start_mask)[a] && !(*start_mask)[b]) return;
    search.all_shortest_paths(a, b, Exclusion::without_edge(a, b), [this](std::span<const int> path) {
      ring.assign(path.begin(), path.end());
      make_canonical(ring);
      rings.insert(ring);
    });
  }

  const BondGraph& graph;
  std::span<const Edge> edges;
  const std::vector<char>* start_mask;
  PathSearch search;
  std::vector<int> ring;
  RingCollection rings;
};

struct KingWorker {
  KingWorker(const BondGraph& g, const std::vector<int>& s, bool primitive)
      : graph(g), start(s), primitive_only(primitive), search(g) {
    if (primitive) check = std::make_unique<ShortcutCheck>(g);
  }

  void process(std::size_t k) {
    const int n = start[k];
    const auto around = graph.neighbours(n);
    for (std::size_t i = 0; i < around.size(); ++i)
      for (std::size_t j = i + 1; j < around.size(); ++j)
        search.all_shortest_paths(around[i], around[j], Exclusion::without_vertex(n),
                                  [this, n](std::span<const int> path) { add(path, n); });
  }

  void add(std::span<const int> path, int n) {
    ring.assign(path.begin(), path.end());
    ring.push_back(n);
    make_canonical(ring);
    if (!primitive_only) {
      rings.insert(ring);
      return;
    }
    if (rings.contains(ring) || rejected.contains(ring)) return;
    if (check->primitive(ring)) rings.insert(ring);
    else rejected.insert(ring);
  }

  const BondGraph& graph;
  const std::vector<int>& start;
  bool primitive_only;
  PathSearch search;
  std::unique_ptr<ShortcutCheck> check;
  std::vector<int> ring;
  RingCollection rings, rejected;
};

// ---------------------------------------------------------------------------
// Primitive rings
//
// From a start atom s, a breadth-first search to depth L_max gives the layers
// T_L and the shortest-path DAG. A candidate ring is two shortest paths from s
// to the same t (even, 2L atoms) or to the two ends of a bond t0-t1 inside T_L
// (odd, 2L+1 atoms) that share only s. Atoms on one path can never be closer
// than along the ring (subpaths of shortest paths are shortest), and neither can
// s, t, t0 with anything, so the shortcut test needs only pairs with one atom on
// each path. For a pair at depths i and j the distance is at least |i - j|
// (through s), so only pairs whose ring distance exceeds that are looked up.
//
// When every atom is a start atom, each ring is searched only from its smallest
// atom: the DAG is restricted to atoms above s. A primitive ring always has the
// halves from its smallest atom as shortest paths, and anything the restriction
// adds that is not a pair of shortest paths in the whole graph fails the test.

struct CrossPair {
  int i, j, limit;  // depths on the two paths; shortcut when D < limit
};

class PrimitiveWorker {
 public:
  PrimitiveWorker(const BondGraph& g, const DistanceTable& t, int max_half, bool only_from_smallest,
                  const std::vector<int>& s, const std::vector<std::vector<CrossPair>>& even_pairs,
                  const std::vector<std::vector<CrossPair>>& odd_pairs)
      : graph_(g), table_(t), max_half_(max_half), only_from_smallest_(only_from_smallest), start_(s),
        even_pairs_(even_pairs), odd_pairs_(odd_pairs), search_(g.size()),
        count_(static_cast<std::size_t>(g.size()), 0), mark_(static_cast<std::size_t>(g.size()), 0) {}

  void process(std::size_t k) {
    const int s = start_[k];
    s_ = s;
    search_.run(graph_, s, max_half_);
    count_paths();
    const int top = search_.depth_reached();
    for (int L = 1; L <= top; ++L) {
      const auto layer = search_.layer(L);
      if (L >= 2)
        for (const int t : layer)
          if (count_[t] >= 2 && t > s) even(t, L);
      for (const int t0 : layer) {
        if (count_[t0] == 0) continue;
        for (const int t1 : graph_.neighbours(t0))
          if (t1 > t0 && search_.distance(t1) == L && count_[t1] > 0) odd(t0, t1, L);
      }
    }
  }

  RingCollection rings;

 private:
  bool usable(int v) const { return !only_from_smallest_ || v > s_; }

  // Number of shortest paths from s (saturating), 0 for atoms the search skips.
  void count_paths() {
    count_[s_] = 1;
    const int top = search_.depth_reached();
    for (int d = 1; d <= top; ++d)
      for (const int x : search_.layer(d)) {
        std::uint64_t c = 0;
        if (usable(x))
          for (const int w : graph_.neighbours(x))
            if (search_.distance(w) == d - 1) c = std::min<std::uint64_t>(c + count_[w], 1ull << 62);
        count_[x] = c;
      }
  }

  // All paths s ... t of the DAG, flat, (L + 1) entries each.
  void collect_paths(int t, int L, std::vector<int>& out) {
    out.clear();
    path_.resize(static_cast<std::size_t>(L) + 1);
    path_[L] = t;
    descend(L, out);
  }
  void descend(int pos, std::vector<int>& out) {
    if (pos == 0) {
      out.insert(out.end(), path_.begin(), path_.end());
      return;
    }
    for (const int w : graph_.neighbours(path_[pos]))
      if (search_.distance(w) == pos - 1 && count_[w] > 0) {
        path_[pos - 1] = w;
        descend(pos - 1, out);
      }
  }

  void next_mark() {
    if (++mark_epoch_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      mark_epoch_ = 1;
    }
  }

  bool no_shortcut(const int* a, const int* b, const std::vector<CrossPair>& pairs) const {
    for (const auto& [i, j, limit] : pairs)
      if (table_.distance(a[i], b[j]) < limit) return false;
    return true;
  }

  void even(int t, int L) {
    collect_paths(t, L, paths_a_);
    const std::size_t stride = static_cast<std::size_t>(L) + 1;
    const std::size_t count = paths_a_.size() / stride;
    const auto& pairs = even_pairs_[L];
    for (std::size_t x = 0; x + 1 < count; ++x) {
      const int* a = paths_a_.data() + x * stride;
      next_mark();
      for (int i = 1; i < L; ++i) mark_[a[i]] = mark_epoch_;
      for (std::size_t y = x + 1; y < count; ++y) {
        const int* b = paths_a_.data() + y * stride;
        bool shared = false;
        for (int j = 1; j < L && !shared; ++j) shared = mark_[b[j]] == mark_epoch_;
        if (shared || !no_shortcut(a, b, pairs)) continue;
        ring_.assign(a, a + stride);
        for (int j = L - 1; j >= 1; --j) ring_.push_back(b[j]);
        make_canonical(ring_);
        rings.insert(ring_);
      }
    }
  }

  void odd(int t0, int t1, int L) {
    collect_paths(t0, L, paths_a_);
    collect_paths(t1, L, paths_b_);
    const std::size_t stride = static_cast<std::size_t>(L) + 1;
    const auto& pairs = odd_pairs_[L];
    for (std::size_t x = 0; x < paths_a_.size(); x += stride) {
      const int* a = paths_a_.data() + x;
      next_mark();
      for (int i = 1; i <= L; ++i) mark_[a[i]] = mark_epoch_;
      for (std::size_t y = 0; y < paths_b_.size(); y += stride) {
        const int* b = paths_b_.data() + y;
        bool shared = false;
        for (int j = 1; j <= L && !shared; ++j) shared = mark_[b[j]] == mark_epoch_;
        if (shared || !no_shortcut(a, b, pairs)) continue;
        ring_.assign(a, a + stride);
        for (int j = L; j >= 1; --j) ring_.push_back(b[j]);
        make_canonical(ring_);
        rings.insert(ring_);
      }
    }
  }

  const BondGraph& graph_;
  const DistanceTable& table_;
  int max_half_;
  bool only_from_smallest_;
  const std::vector<int>& start_;
  const std::vector<std::vector<CrossPair>>& even_pairs_;
  const std::vector<std::vector<CrossPair>>& odd_pairs_;
  LayeredSearch search_;
  std::vector<std::uint64_t> count_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t mark_epoch_ = 0;
  int s_ = 0;
  std::vector<int> path_, paths_a_, paths_b_, ring_;
};

// Cross pairs worth a look-up for rings of 2L (even) or 2L + 1 atoms; most
// promising first (largest margin between ring distance and the lower bound).
std::vector<CrossPair> cross_pairs(int L, bool odd) {
  std::vector<CrossPair> pairs;
  const int n = 2 * L + (odd ? 1 : 0);
  const int last = odd ? L : L - 1;
  for (int i = 1; i <= last; ++i)
    for (int j = 1; j <= last; ++j) {
      const int limit = std::min(i + j, n - i - j);
      if (limit > std::max(std::abs(i - j), 1)) pairs.push_back({i, j, limit});
    }
  std::stable_sort(pairs.begin(), pairs.end(), [](const CrossPair& p, const CrossPair& q) {
    return p.limit - std::max(std::abs(p.i - p.j), 1) > q.limit - std::max(std::abs(q.i - q.j), 1);
  });
  return pairs;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<RingIndexes> guttman_rings(const BondGraph& graph, std::span<const Edge> edges,
                                       const std::optional<std::vector<int>>& start, const SearchOptions& options) {
  for (const auto& [a, b] : edges)
    if (a < 0 || b < 0 || a >= graph.size() || b >= graph.size())
      throw std::out_of_range("Edge with an atom outside the structure.");
  std::vector<char> mask;
  if (start) {
    check_start(graph, *start);
    mask.assign(static_cast<std::size_t>(graph.size()), 0);
    for (const int v : *start) mask[v] = 1;
  }
  const std::vector<char>* mask_ptr = start ? &mask : nullptr;
  return run_items<GuttmanWorker>(edges.size(), options, [&] {
           return std::make_unique<GuttmanWorker>(graph, edges, mask_ptr);
         }).sorted();
}

std::vector<RingIndexes> king_rings(const BondGraph& graph, const std::optional<std::vector<int>>& start,
                                    bool primitive_only, const SearchOptions& options) {
  const std::vector<int> atoms = start ? *start : all_vertices(graph);
  check_start(graph, atoms);
  return run_items<KingWorker>(atoms.size(), options, [&] {
           return std::make_unique<KingWorker>(graph, atoms, primitive_only);
         }).sorted();
}

std::vector<RingIndexes> primitive_rings(const BondGraph& graph, int max_half,
                                         const std::optional<std::vector<int>>& start, const SearchOptions& options) {
  const std::vector<int> atoms = start ? *start : all_vertices(graph);
  check_start(graph, atoms);
  if (max_half <= 0) {
    // Nothing to search, but the items still count for progress reports.
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (options.threads == 0 && options.before_item) options.before_item(i, atoms.size());
      if (options.after_item) options.after_item(i + 1, atoms.size());
    }
    if (options.progress) options.progress->report_count(atoms.size(), atoms.size());
    return {};
  }
  // A shortcut of a ring of up to 2 L_max + 1 atoms is at most L_max - 1 long.
  DistanceTable table;
  if (options.threads == 0) {
    table = DistanceTable(graph, max_half - 1, false, options.progress);
  } else {
    tbb::task_arena arena(options.threads);
    arena.execute([&] { table = DistanceTable(graph, max_half - 1, true, options.progress); });
  }
  std::vector<std::vector<CrossPair>> even_pairs(static_cast<std::size_t>(max_half) + 1);
  std::vector<std::vector<CrossPair>> odd_pairs(static_cast<std::size_t>(max_half) + 1);
  for (int L = 1; L <= max_half; ++L) {
    even_pairs[L] = cross_pairs(L, false);
    odd_pairs[L] = cross_pairs(L, true);
  }
  const bool only_from_smallest = !start.has_value();
  return run_items<PrimitiveWorker>(atoms.size(), options, [&] {
           return std::make_unique<PrimitiveWorker>(graph, table, max_half, only_from_smallest, atoms, even_pairs,
                                                    odd_pairs);
         }).sorted();
}

bool is_primitive(const BondGraph& graph, std::span<const int> ring) {
  ShortcutCheck check(graph);
  return check.primitive(ring);
}

}  // namespace vitrel::computation
