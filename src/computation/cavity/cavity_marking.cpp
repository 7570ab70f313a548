// mark_cavities: for every domain, the squared distance from its seeds to the
// grid points near them (a distance transform over the seeds' box, or a plain
// ball for a single seed) is compared with the nearest-atom distance of the
// point's representative inside the cell. Small domains are handled in parallel
// in batches; their candidate points are then applied in domain order, so the
// nearest domain wins and, on equal distance, the lower index. A large domain
// (one spanning the cell holds a fifth of all points) is handled alone, tile by
// tile, each tile on all threads writing its points at once with an atomic
// minimum: holding its candidates would cost more memory than the grids, and
// one thread would work through it while the others wait.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <tbb/combinable.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include "computation/cavity/distance_transform.hpp"
#include "computation/cavity/grid_kernels.hpp"

namespace vitrel::cavity {

namespace {

// Packed (12 bytes, not 16): a batch's lists can hold hundreds of millions.
struct [[gnu::packed]] Candidate {
  std::size_t point;  // index of the representative inside the cell
  std::uint32_t squared_distance;
};
static_assert(sizeof(Candidate) == 12);

// The largest m with m * m < bound (bound >= 1).
int margin_below(std::uint64_t bound) {
  auto m = static_cast<std::int64_t>(std::sqrt(static_cast<double>(bound)));
  while (m > 0 && static_cast<std::uint64_t>(m * m) >= bound) --m;
  while (static_cast<std::uint64_t>((m + 1) * (m + 1)) < bound) ++m;
  return static_cast<int>(m);
}

[[gnu::noinline]] std::size_t representative_outside(const Discretization& disc, GridPoint q) {
  return disc.grid.index(disc.representative(q));
}

// Index of the representative of q (inside the grid: one look-up). Called for
// every point near a seed: inlined, with the rare search beyond the grid apart.
[[gnu::always_inline]] inline std::size_t representative(const Discretization& disc, GridPoint q) {
  const Grid3<std::int8_t>& mask = disc.grid;
  if (mask.contains(q)) {
    const std::int8_t m = mask(q);
    if (m == 0) return mask.index(q);
    return mask.index(q + disc.combined_translation_vectors[static_cast<std::size_t>(-m - 1)]);
  }
  return representative_outside(disc, q);
}

// Tiles keep the transform's buffer bounded for very large domains. Every
// thread holds one tile's box (the tile widened by the margin on each side), so
// the tile shrinks with the thread count to keep all boxes within a budget; the
// marks do not depend on it.
int tile_size(int margin, int threads, int largest) {
  constexpr double budget = 512.0 * 1024 * 1024;  // bytes of all threads' boxes
  const double side = std::cbrt(budget / (sizeof(std::uint32_t) * std::max(1, threads)));
  return std::clamp(static_cast<int>(side) - 2 * margin, std::min(32, largest), largest);
}

template <typename D, typename M>
class Marker {
 public:
  Marker(Grid3<M>& grid, const SeedList& seeds, const Grid3<D>& best, const Discretization& disc,
         std::uint64_t bound, const MarkingLimits& limits)
      : grid_(grid),
        seeds_(seeds),
        best_(best),
        disc_(disc),
        bound_(bound),
        margin_(margin_below(bound)),
        tile_(tile_size(margin_, tbb::this_task_arena::max_concurrency(), std::max(1, limits.largest_tile))),
        alone_tile_(std::max(std::min(32, std::max(1, limits.alone_box)), limits.alone_box - 2 * margin_)),
        large_(limits.large_domain_points) {}

  // Points of the seeds' box of domain i widened by the margin (0 without seeds).
  std::int64_t reach(std::size_t i) const {
    const auto seeds = seeds_.of(i);
    if (seeds.empty()) return 0;
    const auto [lo, hi] = seed_box(seeds);
    std::int64_t points = 1;
    for (int k = 0; k < 3; ++k) points *= hi[k] - lo[k] + 1 + 2 * std::int64_t{margin_};
    return points;
  }
  bool is_large(std::size_t i) const { return seeds_.of(i).size() > 1 && reach(i) > large_; }

  // Marks the points of a large domain i directly, one tile after the other,
  // each on all threads: a single box in memory, whatever the thread count,
  // and large tiles, so that the margins add little work.
  void mark_large(std::size_t i, Grid3<D>& best, util::Progress& progress) const {
    const auto seeds = seeds_.of(i);
    const auto [lo, hi] = seed_box(seeds);
    const int t = alone_tile_;
    // Mapped by all threads at once (a fault per page on one thread would be
    // a serial stretch of its own), reused by every tile.
    const std::int64_t box = std::int64_t{t} + 2 * std::int64_t{margin_};
    const auto points = static_cast<std::size_t>(std::min(reach(i), box * box * box));
    std::unique_ptr<std::uint32_t[], FreeDeleter> buffer(
        static_cast<std::uint32_t*>(allocate_large(points * sizeof(std::uint32_t))));
    populate(buffer.get(), points * sizeof(std::uint32_t));
    const auto prepare = [&](std::size_t size) {
      if (size > points) throw std::logic_error("mark_cavities: a tile's box exceeds its buffer");
      std::uint32_t* base = buffer.get();
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, std::size_t{1} << 18),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          std::fill(base + r.begin(), base + r.end(), distance_infinite);
                        });
      return std::span<std::uint32_t>(base, size);
    };
    const auto mark = static_cast<M>(-static_cast<std::int32_t>(i) - 1);
    const auto write = [&](GridPoint q, std::uint64_t d2) {
      if (d2 >= bound_) return;
      const std::size_t p = representative(disc_, q);
      std::atomic_ref<D> slot(best[p]);
      D current = slot.load(std::memory_order_relaxed);
      while (d2 < current)
        if (slot.compare_exchange_weak(current, static_cast<D>(d2), std::memory_order_relaxed)) {
          // Every writer of this point in this domain stores the same mark.
          std::atomic_ref<M>(grid_[p]).store(mark, std::memory_order_relaxed);
          break;
        }
    };
    for (int tx = lo.x; tx <= hi.x; tx += t)
      for (int ty = lo.y; ty <= hi.y; ty += t)
        for (int tz = lo.z; tz <= hi.z; tz += t) {
          const GridPoint t_lo{tx, ty, tz};
          const GridPoint t_hi{std::min(hi.x, tx + t - 1), std::min(hi.y, ty + t - 1), std::min(hi.z, tz + t - 1)};
          transform_tile(seeds, t_lo, t_hi, lo, hi, write, prepare, progress, true);
        }
  }

  // Candidates of domain i: points whose representative is strictly nearer to a
  // seed of i than its current best distance. `buffer`: the thread's transform
  // box, reused so that every tile does not map and zero fresh pages.
  void candidates(std::size_t i, std::vector<Candidate>& out, std::vector<std::uint32_t>& buffer,
                  util::Progress& progress) const {
    const auto seeds = seeds_.of(i);
    if (seeds.empty()) return;
    if (seeds.size() == 1) return ball(seeds.front(), out, progress);
    const auto [lo, hi] = seed_box(seeds);
    // Each tile sees every seed that can be within the margin of it.
    const auto collect = [&](GridPoint q, std::uint64_t d2) { consider(q, d2, out); };
    const auto prepare = [&](std::size_t size) {
      buffer.assign(size, distance_infinite);
      return std::span<std::uint32_t>(buffer);
    };
    for (int tx = lo.x; tx <= hi.x; tx += tile_)
      for (int ty = lo.y; ty <= hi.y; ty += tile_)
        for (int tz = lo.z; tz <= hi.z; tz += tile_) {
          const GridPoint t_lo{tx, ty, tz};
          transform_tile(seeds, t_lo, tile_end(t_lo, hi), lo, hi, collect, prepare, progress);
        }
  }

  void apply(std::size_t i, const std::vector<Candidate>& candidates, Grid3<D>& best) const {
    const auto mark = static_cast<M>(-static_cast<std::int32_t>(i) - 1);
    for (const Candidate& c : candidates)
      if (c.squared_distance < best[c.point]) {
        best[c.point] = static_cast<D>(c.squared_distance);
        grid_[c.point] = mark;
      }
  }

 private:
  static std::pair<GridPoint, GridPoint> seed_box(std::span<const GridPoint> seeds) {
    GridPoint lo = seeds.front(), hi = seeds.front();
    for (const GridPoint& s : seeds)
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], s[k]), hi[k] = std::max(hi[k], s[k]);
    return {lo, hi};
  }
  GridPoint tile_end(GridPoint t_lo, GridPoint hi) const {
    return {std::min(hi.x, t_lo.x + tile_ - 1), std::min(hi.y, t_lo.y + tile_ - 1), std::min(hi.z, t_lo.z + tile_ - 1)};
  }

  void consider(GridPoint q, std::uint64_t d2, std::vector<Candidate>& out) const {
    if (d2 >= bound_) return;
    const std::size_t p = representative(disc_, q);
    if (d2 < best_[p]) out.push_back({p, static_cast<std::uint32_t>(d2)});
  }

  void ball(GridPoint c, std::vector<Candidate>& out, util::Progress& progress) const {
    // Squares in 64 bits: without atoms the margin reaches 2^16 grid steps.
    const int m = margin_;
    for (int dx = -m; dx <= m; ++dx) {
      progress.check_stop();
      for (int dy = -m; dy <= m; ++dy) {
        const std::uint64_t dxy = std::uint64_t(std::int64_t{dx} * dx) + std::uint64_t(std::int64_t{dy} * dy);
        if (dxy >= bound_) continue;
        const int reach = margin_below(bound_ - dxy);
        for (int dz = -reach; dz <= reach; ++dz)
          consider(c + GridPoint{dx, dy, dz}, dxy + std::uint64_t(std::int64_t{dz} * dz), out);
      }
    }
  }

  // Hands every point of the tile's output within reach of a seed to `sink`
  // with its squared distance. `prepare(n)`: n values, all distance_infinite.
  // `parallel`: every step on all threads (the sink must allow that).
  template <typename Sink, typename Prepare>
  void transform_tile(std::span<const GridPoint> seeds, GridPoint t_lo, GridPoint t_hi, GridPoint s_lo, GridPoint s_hi,
                      const Sink& sink, const Prepare& prepare, util::Progress& progress, bool parallel = false) const {
    const int m = margin_;
    // Output points: the tile widened by the margin on its outer sides (the
    // seeds' box edges); inner tile sides are covered by the neighbour tile.
    GridPoint o_lo, o_hi, b_lo, b_hi;
    for (int k = 0; k < 3; ++k) {
      o_lo[k] = t_lo[k] == s_lo[k] ? t_lo[k] - m : t_lo[k];
      o_hi[k] = t_hi[k] == s_hi[k] ? t_hi[k] + m : t_hi[k];
      // The transform's box: the output points and every seed within the margin
      // of them (no seed lies beyond the seeds' box).
      b_lo[k] = std::min(o_lo[k], std::max(o_lo[k] - m, s_lo[k]));
      b_hi[k] = std::max(o_hi[k], std::min(o_hi[k] + m, s_hi[k]));
    }
    const GridDims dims{b_hi.x - b_lo.x + 1, b_hi.y - b_lo.y + 1, b_hi.z - b_lo.z + 1};
    const std::span<std::uint32_t> values = prepare(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
    bool any = false;
    for (const GridPoint& s : seeds) {
      if (s.x < b_lo.x || s.x > b_hi.x || s.y < b_lo.y || s.y > b_hi.y || s.z < b_lo.z || s.z > b_hi.z) continue;
      const GridPoint u = s - b_lo;
      values[(static_cast<std::size_t>(u.x) * dims[1] + u.y) * dims[2] + u.z] = 0;
      any = true;
    }
    if (!any) return;
    progress.check_stop();
    squared_distance_transform(values, dims,
                               static_cast<std::uint32_t>(std::min<std::uint64_t>(bound_, distance_infinite)), parallel);
    progress.check_stop();
    const auto slab = [&](int x) {
      for (int y = o_lo.y; y <= o_hi.y; ++y) {
        const std::uint32_t* row =
            values.data() + (static_cast<std::size_t>(x - b_lo.x) * dims[1] + (y - b_lo.y)) * dims[2] - b_lo.z;
        for (int z = o_lo.z; z <= o_hi.z; ++z)
          if (row[z] != distance_infinite) sink(GridPoint{x, y, z}, row[z]);
      }
    };
    if (!parallel) {
      for (int x = o_lo.x; x <= o_hi.x; ++x) slab(x);
      return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(o_lo.x, o_hi.x + 1), [&](const tbb::blocked_range<int>& r) {
      for (int x = r.begin(); x != r.end(); ++x) slab(x);
    });
  }

  Grid3<M>& grid_;
  const SeedList& seeds_;
  const Grid3<D>& best_;
  const Discretization& disc_;
  std::uint64_t bound_;
  int margin_;
  int tile_;
  int alone_tile_;
  std::int64_t large_;
};

template <typename D, typename M>
void run_marking(Grid3<M>& grid, const SeedList& seeds, Grid3<D>& best, const Discretization& disc,
                 std::uint64_t bound, const MarkingLimits& limits, util::Progress& progress) {
  const Marker<D, M> marker(grid, seeds, best, disc, bound, limits);
  const std::size_t n = seeds.domains();
  // Batches of small domains whose candidate lists are held at once, closed
  // at a large domain or when their boxes reach a bound (2^26 points, 1 GiB of
  // candidates at most; far less in practice, as only points nearer to a seed
  // than to every atom are kept). Applied serially: the lists are read in
  // order, which beat two parallel passes with atomics (0.14 against 0.74 s on
  // one thread and 0.50 s on four, at 512).
  constexpr std::size_t batch = 64;
  constexpr std::int64_t batch_points = std::int64_t{1} << 26;
  std::vector<std::vector<Candidate>> found(batch);
  tbb::enumerable_thread_specific<std::vector<std::uint32_t>> buffers;
  for (std::size_t first = 0, last = 0; first < n; first = last) {
    if (marker.is_large(first)) {
      marker.mark_large(first, best, progress);
      last = first + 1;
      progress.check_stop();
      progress.report(static_cast<double>(last) / static_cast<double>(n));
      continue;
    }
    std::int64_t points = 0;
    while (last < n && last - first < batch && points < batch_points && !marker.is_large(last))
      points += marker.reach(last++);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(first, last, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        auto& out = found[i - first];
        out.clear();
        marker.candidates(i, out, buffers.local(), progress);
      }
    });
    progress.check_stop();
    for (std::size_t i = first; i < last; ++i) marker.apply(i, found[i - first], best);
    progress.report(static_cast<double>(last) / static_cast<double>(n));
  }
}

}  // namespace

namespace {

// `reusable`: the caller's distances may be overwritten (they are then the
// working distances themselves, saving a grid of memory).
template <typename M>
void mark(Grid3<M>& grid, const SeedList& seeds, const DistanceGrid& atom_distances, DistanceGrid* reusable,
          const SearchGrid& atom_search, const Discretization& disc, bool use_surface_points,
          const MarkingLimits& limits, util::Progress& progress) {
  const Grid3<std::int8_t>& mask = disc.grid;
  const GridDims d = mask.dims();
  if (grid.dims() != d || atom_distances.dims() != d)
    throw std::invalid_argument("mark_cavities: grids differ in shape");
  // Points that a seed may take, with the distance it has to beat: the nearest
  // atom (points in atom spheres with surface points; every inside point without).
  const auto eligible = [&](std::size_t i) {
    if (mask[i] != 0) return false;
    return use_surface_points ? grid[i] > 0 : true;
  };
  struct Extent {
    std::uint64_t max = 0;
    bool saturated = false;
  };
  const Extent extent = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, grid.size(), std::size_t{1} << 18), Extent{},
      [&](const tbb::blocked_range<std::size_t>& r, Extent e) {
        for (std::size_t i = r.begin(); i != r.end(); ++i)
          if (eligible(i)) {
            const std::uint16_t v = atom_distances[i];
            e.max = std::max<std::uint64_t>(e.max, v);
            e.saturated = e.saturated || v == distance_saturated;
          }
        return e;
      },
      [](Extent a, Extent b) {
        return Extent{std::max(a.max, b.max), a.saturated || b.saturated};
      });

  const auto finish = [&] {
    if (!use_surface_points) return;
    // Atom points that no domain took, and everything outside the cell, are 0.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, grid.size(), std::size_t{1} << 18),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i)
                          if (grid[i] > 0 || mask[i] != 0) grid[i] = 0;
                      });
  };
  if (extent.max == 0) return finish();

  const auto fill_best = [&](auto& best, auto exact) {
    tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
      progress.check_stop();
      for (int x = r.begin(); x != r.end(); ++x)
        for (int y = 0; y < d[1]; ++y)
          for (int z = 0; z < d[2]; ++z) {
            const std::size_t i = grid.index(x, y, z);
            best[i] = eligible(i) ? exact(i, GridPoint{x, y, z}) : 0;
          }
    });
  };
  if (!extent.saturated) {
    Grid3<std::uint16_t> own;
    if (!reusable) {
      // Mapped at once on all threads: filled below by first touches, this
      // grid's pages cost two to five times as long (512: 268 MB).
      own = Grid3<std::uint16_t>(d);
      populate(own.data(), own.size() * sizeof(std::uint16_t));
    }
    Grid3<std::uint16_t>& best = reusable ? *reusable : own;
    fill_best(best, [&](std::size_t i, GridPoint) { return atom_distances[i]; });
    run_marking(grid, seeds, best, disc, extent.max, limits, progress);
  } else {
    // Some atom distance is too large for 16 bits: exact 32-bit distances.
    Grid3<std::uint32_t> best(d);
    tbb::combinable<std::uint64_t> largest;
    fill_best(best, [&](std::size_t i, GridPoint p) -> std::uint32_t {
      if (atom_distances[i] != distance_saturated) return atom_distances[i];
      const auto nearest = atom_search.nearest_atom(p);
      const std::uint64_t d2 = nearest ? static_cast<std::uint64_t>(nearest->squared_distance) : distance_infinite - 1;
      const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(d2, distance_infinite - 1));
      largest.local() = std::max<std::uint64_t>(largest.local(), v);
      return v;
    });
    run_marking(grid, seeds, best, disc,
                std::max<std::uint64_t>(extent.max, largest.combine([](auto a, auto b) { return std::max(a, b); })),
                limits, progress);
  }
  finish();
}

}  // namespace

template <typename M>
void mark_cavities(Grid3<M>& grid, const SeedList& seeds, const DistanceGrid& atom_distances,
                   const SearchGrid& atom_search, const Discretization& disc, bool use_surface_points,
                   util::Progress& progress, const MarkingLimits& limits) {
  mark(grid, seeds, atom_distances, nullptr, atom_search, disc, use_surface_points, limits, progress);
}

template <typename M>
void mark_cavities(Grid3<M>& grid, const SeedList& seeds, DistanceGrid&& atom_distances,
                   const SearchGrid& atom_search, const Discretization& disc, bool use_surface_points,
                   util::Progress& progress, const MarkingLimits& limits) {
  DistanceGrid distances = std::move(atom_distances);
  mark(grid, seeds, distances, &distances, atom_search, disc, use_surface_points, limits, progress);
}

template <typename M>
std::vector<std::int64_t> count_marks(const Grid3<M>& grid, std::size_t n, util::Progress& progress) {
  tbb::combinable<std::vector<std::int64_t>> counts([n] { return std::vector<std::int64_t>(n, 0); });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, grid.size(), std::size_t{1} << 20),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      progress.check_stop();
                      auto& local = counts.local();
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const std::int32_t v = grid[i];
                        if (v < 0 && static_cast<std::size_t>(-static_cast<std::int64_t>(v) - 1) < n)
                          ++local[static_cast<std::size_t>(-static_cast<std::int64_t>(v) - 1)];
                      }
                    });
  std::vector<std::int64_t> total(n, 0);
  counts.combine_each([&](const std::vector<std::int64_t>& local) {
    for (std::size_t i = 0; i < n; ++i) total[i] += local[i];
  });
  return total;
}

template void mark_cavities(Grid3<std::int32_t>&, const SeedList&, const DistanceGrid&, const SearchGrid&,
                            const Discretization&, bool, util::Progress&, const MarkingLimits&);
template void mark_cavities(Grid3<std::int16_t>&, const SeedList&, const DistanceGrid&, const SearchGrid&,
                            const Discretization&, bool, util::Progress&, const MarkingLimits&);
template void mark_cavities(Grid3<std::int32_t>&, const SeedList&, DistanceGrid&&, const SearchGrid&,
                            const Discretization&, bool, util::Progress&, const MarkingLimits&);
template void mark_cavities(Grid3<std::int16_t>&, const SeedList&, DistanceGrid&&, const SearchGrid&,
                            const Discretization&, bool, util::Progress&, const MarkingLimits&);
template std::vector<std::int64_t> count_marks(const Grid3<std::int32_t>&, std::size_t, util::Progress&);
template std::vector<std::int64_t> count_marks(const Grid3<std::int16_t>&, std::size_t, util::Progress&);

}  // namespace vitrel::cavity
