#pragma once
// Ring enumeration on a bond graph: Guttman rings (shortest paths closing each
// bond), King rings (shortest paths joining two neighbours of an atom around
// it), primitive rings (rings without a shortcut) and primitive King rings.
// Rings are vertex sequences in canonical form: smallest index first, then the
// direction whose last entry is the larger of the two neighbours of the first.
//
// Every function returns the distinct rings sorted by size, then
// lexicographically, so serial and parallel runs give identical lists.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "computation/bond_graph.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

using RingIndexes = std::vector<int>;

// Rotates the smallest index to the front, then reverses the direction of travel
// (keeping the first entry) when the last entry is smaller than the second.
void make_canonical(std::span<int> ring);
RingIndexes canonical_ring(RingIndexes ring);

// A set of canonical rings stored back to back, with an open-addressing index.
class RingCollection {
 public:
  // Inserts a ring already in canonical form; false when it is present.
  bool insert(std::span<const int> ring);
  bool contains(std::span<const int> ring) const;
  std::size_t size() const { return starts_.size() - 1; }
  std::span<const int> operator[](std::size_t i) const {
    return {data_.data() + starts_[i], data_.data() + starts_[i + 1]};
  }
  void merge(const RingCollection& other);
  // The rings sorted by size, then lexicographically.
  std::vector<RingIndexes> sorted() const;

 private:
  std::uint64_t hash(std::span<const int> ring) const;
  void grow();

  std::vector<int> data_;
  std::vector<std::size_t> starts_{0};
  std::vector<std::uint32_t> slots_;  // ring index + 1; 0 = empty
};

// How a search runs. `threads` 0: serially in the calling thread, with
// `before_item` called before each item; otherwise on that many TBB workers.
// `after_item` receives the number of finished items (from any worker thread,
// one call at a time is not guaranteed: the receiver synchronises).
// `progress` (when given) gets the finished items as counts and is asked
// before every item whether to stop: a stop throws util::Cancelled and no
// rings are returned.
struct SearchOptions {
  int threads = 0;
  std::function<void(std::size_t item, std::size_t items)> before_item;
  std::function<void(std::size_t finished, std::size_t items)> after_item;
  util::Progress* progress = nullptr;
};

// Guttman rings: for every edge of `edges` (in order) with an end among the start
// atoms (`start` absent: all), all shortest paths between its ends without it.
std::vector<RingIndexes> guttman_rings(const BondGraph& graph, std::span<const Edge> edges,
                                       const std::optional<std::vector<int>>& start,
                                       const SearchOptions& options = {});

// King rings: for every start atom n with two or more neighbours and every pair
// (u, v) of them, all shortest paths u ... v avoiding n, closed through n. With
// `primitive_only`, only rings without a shortcut in the full graph are kept.
std::vector<RingIndexes> king_rings(const BondGraph& graph, const std::optional<std::vector<int>>& start,
                                    bool primitive_only, const SearchOptions& options = {});

// Primitive rings of up to 2 max_half + 1 atoms, started from the start atoms
// (absent: all atoms, which lets each ring be built only from its smallest atom).
std::vector<RingIndexes> primitive_rings(const BondGraph& graph, int max_half,
                                         const std::optional<std::vector<int>>& start,
                                         const SearchOptions& options = {});

// True when no two atoms of the ring are closer in the graph than along the ring.
bool is_primitive(const BondGraph& graph, std::span<const int> ring);

// Round-half-even of cutoff_size / 2 (24 -> 12, 7 -> 4, 5 -> 2): the largest
// half ring size searched. cutoff_size must not be negative.
int max_half_ring_size(int cutoff_size);

}  // namespace vitrel::computation
