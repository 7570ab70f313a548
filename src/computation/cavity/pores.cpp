#include "computation/cavity/pores.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <limits>
#include <numbers>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "computation/cavity/cavity.hpp"
#include "computation/geometry.hpp"
#include "computation/input_checks.hpp"
#include "core/errors.hpp"
#include "util/available_memory.hpp"
#include "util/number_text.hpp"

namespace vitrel::cavity {

namespace {

using core::Mat3;
using core::Vec3;
using Index3 = std::array<int, 3>;

int floor_div(int a, int n) { return a >= 0 ? a / n : -((-a + n - 1) / n); }
int wrap(int a, int n) { return a - floor_div(a, n) * n; }

// Bytes per grid point: distance and pore size (float each), union-find parent,
// offset, rank and winding mask, the point's class, its sort key and nearest atom.
constexpr double bytes_per_point = 4 + 4 + 4 + 6 + 1 + 1 + 1 + 8 + 8;

Mat3 lattice_of(const core::Atoms& atoms) {
  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (cell == nullptr || !atoms.volume->periodic)
    throw core::ValueError("Pore analysis needs a periodic cell with lattice vectors (the structure has none).");
  return computation::periodic_lattice(*cell);
}

std::vector<double> atom_radii(const core::Atoms& atoms, const PoreSettings& settings) {
  std::vector<double> radii(static_cast<std::size_t>(atoms.number), settings.default_radius);
  if (const double* r = std::get_if<double>(&settings.radii)) std::fill(radii.begin(), radii.end(), *r);
  if (const auto* map = std::get_if<std::map<std::string, double>>(&settings.radii))
    for (std::size_t i = 0; i < radii.size(); ++i) radii[i] = map->at(atoms.elements[i]);
  return radii;
}

// Atoms sorted into bins of fractional space: every periodic image within a
// distance of a point, however large the distance is against the cell.
class AtomBins {
 public:
  AtomBins(const Mat3& lattice, const std::vector<Vec3>& fractional, const std::vector<double>& radii, double width)
      : lattice_(lattice), fractional_(fractional), radii_(radii) {
    const Mat3 inverse = lattice.inverse();
    for (int k = 0; k < 3; ++k) {
      row_norm_[k] = inverse.row(k).norm();  // 1 / the cell's height across axis k
      bins_[static_cast<std::size_t>(k)] = std::max(1, static_cast<int>(1.0 / (row_norm_[k] * width)));
    }
    std::vector<int> bin_of(fractional.size());
    start_.assign(static_cast<std::size_t>(bins_[0] * bins_[1] * bins_[2]) + 1, 0);
    for (std::size_t i = 0; i < fractional.size(); ++i) {
      int b[3];
      for (int k = 0; k < 3; ++k)
        b[k] = std::min(bins_[static_cast<std::size_t>(k)] - 1,
                        static_cast<int>(fractional[i][k] * bins_[static_cast<std::size_t>(k)]));
      bin_of[i] = (b[2] * bins_[1] + b[1]) * bins_[0] + b[0];
      ++start_[static_cast<std::size_t>(bin_of[i]) + 1];
    }
    for (std::size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
    atoms_.resize(fractional.size());
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < fractional.size(); ++i)
      atoms_[static_cast<std::size_t>(fill[static_cast<std::size_t>(bin_of[i])]++)] = static_cast<int>(i);
  }

  // f(offset from the point to the image (Cartesian), radius, atom, image shift)
  // for every atom image within `distance` of the fractional point `at`.
  template <typename F>
  void for_each_within(const Vec3& at, double distance, F&& f) const {
    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      const double extent = distance * row_norm_[k];
      const int n = bins_[static_cast<std::size_t>(k)];
      lo[k] = static_cast<int>(std::floor((at[k] - extent) * n));
      hi[k] = static_cast<int>(std::floor((at[k] + extent) * n));
    }
    const double limit = distance * distance;
    for (int z = lo[2]; z <= hi[2]; ++z)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int x = lo[0]; x <= hi[0]; ++x) {
          const Index3 shift{floor_div(x, bins_[0]), floor_div(y, bins_[1]), floor_div(z, bins_[2])};
          const int bin = ((z - shift[2] * bins_[2]) * bins_[1] + (y - shift[1] * bins_[1])) * bins_[0] +
                          (x - shift[0] * bins_[0]);
          const Vec3 image_shift(shift[0], shift[1], shift[2]);
          for (int s = start_[static_cast<std::size_t>(bin)]; s < start_[static_cast<std::size_t>(bin) + 1]; ++s) {
            const auto a = static_cast<std::size_t>(atoms_[static_cast<std::size_t>(s)]);
            const Vec3 offset = lattice_ * (fractional_[a] + image_shift - at);
            if (offset.squaredNorm() <= limit) f(offset, radii_[a], a, shift);
          }
        }
  }

 private:
  Mat3 lattice_;
  const std::vector<Vec3>& fractional_;
  const std::vector<double>& radii_;
  Vec3 row_norm_;
  std::array<int, 3> bins_{};
  std::vector<int> start_, atoms_;
};

struct Grid {
  Index3 n{};
  Mat3 step;  // columns: the Cartesian step along a, b, c
  std::size_t size() const { return static_cast<std::size_t>(n[0]) * n[1] * n[2]; }
  std::size_t index(int i, int j, int k) const {
    return (static_cast<std::size_t>(k) * n[1] + static_cast<std::size_t>(j)) * n[0] + static_cast<std::size_t>(i);
  }
  Index3 point(std::size_t index) const {
    const auto i = static_cast<int>(index % n[0]);
    const auto rest = index / n[0];
    return {i, static_cast<int>(rest % n[1]), static_cast<int>(rest / n[1])};
  }
};

// Exact distance from every grid point (fractional i/n_a, j/n_b, k/n_c) to the
// nearest atom surface, min_i |p - x_i| - r_i over all images; negative inside
// atoms. Blocks of 8^3 points share one candidate list: the atoms that can be
// nearest anywhere in the block. `nearest` gets the image of the nearest atom
// per point: the atom index, then the image's cell shift (three bytes, +128).
std::vector<float> distance_field(const Grid& grid, const AtomBins& bins, double r_max, double bin_width,
                                  std::vector<std::uint64_t>& nearest_image, util::Progress& progress) {
  constexpr int B = 8;
  std::vector<float> field(grid.size());
  nearest_image.assign(grid.size(), 0);
  const Index3 blocks{(grid.n[0] + B - 1) / B, (grid.n[1] + B - 1) / B, (grid.n[2] + B - 1) / B};
  progress.step("Distances to the atoms");
  for (int bz = 0; bz < blocks[2]; ++bz) {
    progress.check_stop();
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks[0] * blocks[1]), [&](const tbb::blocked_range<int>& range) {
      std::vector<double> cx, cy, cz, cr;
      std::vector<std::uint64_t> cimage;
      for (int b = range.begin(); b != range.end(); ++b) {
        const int lo[3] = {(b % blocks[0]) * B, (b / blocks[0]) * B, bz * B};
        int hi[3];
        double middle[3];
        for (int k = 0; k < 3; ++k) {
          hi[k] = std::min(lo[k] + B, grid.n[static_cast<std::size_t>(k)]) - 1;
          middle[k] = 0.5 * (lo[k] + hi[k]);
        }
        const Vec3 centre(middle[0] / grid.n[0], middle[1] / grid.n[1], middle[2] / grid.n[2]);
        double half_diagonal = 0;
        for (const double sb : {-1.0, 1.0})
          for (const double sc : {-1.0, 1.0}) {
            const Vec3 corner(0.5 * (hi[0] - lo[0]), sb * 0.5 * (hi[1] - lo[1]), sc * 0.5 * (hi[2] - lo[2]));
            half_diagonal = std::max(half_diagonal, (grid.step * corner).norm());
          }
        // The nearest surface to the block centre: widen the search until no
        // atom outside it can be nearer.
        double nearest = std::numeric_limits<double>::infinity();
        for (double reach = std::max(bin_width, r_max + half_diagonal);; reach *= 2) {
          bins.for_each_within(centre, reach, [&](const Vec3& offset, double r, std::size_t, const Index3&) {
            nearest = std::min(nearest, offset.norm() - r);
          });
          if (nearest <= reach - r_max) break;
        }
        // An atom nearest to some point of the block is within nearest + 2 h of the centre.
        const double bound = nearest + 2 * half_diagonal;
        cx.clear(), cy.clear(), cz.clear(), cr.clear(), cimage.clear();
        bins.for_each_within(centre, bound + r_max, [&](const Vec3& offset, double r, std::size_t atom,
                                                         const Index3& shift) {
          if (offset.norm() - r > bound) return;
          cx.push_back(offset[0]), cy.push_back(offset[1]), cz.push_back(offset[2]), cr.push_back(r);
          std::uint64_t key = static_cast<std::uint64_t>(atom) << 24;
          for (int k = 0; k < 3; ++k) {
            if (shift[k] < -127 || shift[k] > 127)
              throw core::ValueError("Pore analysis: the cell is too small against its pores.");
            key |= static_cast<std::uint64_t>(shift[k] + 128) << (8 * (2 - k));
          }
          cimage.push_back(key);
        });
        for (int k = lo[2]; k <= hi[2]; ++k)
          for (int j = lo[1]; j <= hi[1]; ++j) {
            const Vec3 row = grid.step * Vec3(lo[0] - middle[0], j - middle[1], k - middle[2]);
            for (int i = lo[0]; i <= hi[0]; ++i) {
              const Vec3 p = row + grid.step.col(0) * (i - lo[0]);
              double best = std::numeric_limits<double>::infinity();
              std::size_t which = 0;
              for (std::size_t c = 0; c < cx.size(); ++c) {
                const double dx = p[0] - cx[c], dy = p[1] - cy[c], dz = p[2] - cz[c];
                const double gap = std::sqrt(dx * dx + dy * dy + dz * dz) - cr[c];
                if (gap < best) best = gap, which = c;
              }
              field[grid.index(i, j, k)] = static_cast<float>(best);
              nearest_image[grid.index(i, j, k)] = cimage[which];
            }
          }
      }
    });
    progress.report(static_cast<double>(bz + 1) / blocks[2]);
  }
  return field;
}

// Union-find over grid points on the torus. Every point keeps its offset (in
// cells) from its root in the unrolled periodic space; an edge that closes a
// cycle with a nonzero total offset winds around the cell, and the cluster
// percolates along every axis where that offset is nonzero.
class PeriodicUnionFind {
 public:
  static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
  explicit PeriodicUnionFind(std::size_t size)
      : parent_(size, absent), offset_(size, {0, 0, 0}), rank_(size, 0), winding_(size, 0) {}

  bool present(std::size_t p) const { return parent_[p] != absent; }
  void add(std::size_t p) { parent_[p] = static_cast<std::uint32_t>(p); }
  std::uint8_t winding_of(std::size_t p) { return winding_[find(p).first]; }

  // p's neighbour q lies `shift` cells from p's cell. Returns the winding mask
  // of the merged cluster.
  std::uint8_t unite(std::size_t p, std::size_t q, const Index3& shift) {
    const auto [rp, op] = find(p);
    const auto [rq, oq] = find(q);
    Index3 link;
    for (int k = 0; k < 3; ++k) link[k] = op[k] + shift[k] - oq[k];
    if (rp == rq) {
      for (int k = 0; k < 3; ++k)
        if (link[k] != 0) winding_[rp] |= static_cast<std::uint8_t>(1 << k);
      return winding_[rp];
    }
    // q's root sits at p's root + link.
    std::uint32_t top = rp, below = rq;
    if (rank_[rq] > rank_[rp]) {
      std::swap(top, below);
      for (int& l : link) l = -l;
    }
    parent_[below] = top;
    for (int k = 0; k < 3; ++k) offset_[below][k] = narrow(link[k]);
    if (rank_[top] == rank_[below]) ++rank_[top];
    winding_[top] |= winding_[below];
    return winding_[top];
  }

 private:
  static std::int16_t narrow(int v) {
    if (v > std::numeric_limits<std::int16_t>::max() || v < std::numeric_limits<std::int16_t>::min())
      throw core::ValueError("Pore analysis: a pore winds around the cell too often to be followed.");
    return static_cast<std::int16_t>(v);
  }

  std::pair<std::uint32_t, Index3> find(std::size_t p) {
    // Walk to the root, then point the path at it with summed offsets.
    path_.clear();
    std::uint32_t x = static_cast<std::uint32_t>(p);
    while (parent_[x] != x) {
      path_.push_back(x);
      x = parent_[x];
    }
    const std::uint32_t root = x;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      const std::uint32_t y = *it, up = parent_[y];
      if (up != root)
        for (int k = 0; k < 3; ++k) offset_[y][k] = narrow(offset_[y][k] + offset_[up][k]);
      parent_[y] = root;
    }
    const auto& o = offset_[p];
    return {root, p == root ? Index3{0, 0, 0} : Index3{o[0], o[1], o[2]}};
  }

  std::vector<std::uint32_t> parent_;
  std::vector<std::array<std::int16_t, 3>> offset_;
  std::vector<std::uint8_t> rank_, winding_;
  std::vector<std::uint32_t> path_;
};

enum PointClass : std::uint8_t { blocked = 0, accessible = 1, isolated = 2 };

struct Connectivity {
  std::vector<std::uint8_t> classes;     // PointClass per grid point
  std::uint8_t percolation = 0;          // axes along which the probe-centre space percolates
  std::array<double, 3> free_radius{};   // largest sphere travelling along a, b, c
};

// Free points are added from the widest down; the first cycle winding along
// an axis gives the largest sphere that travels along it, and the clusters
// present when the probe radius is reached split the probe-centre space.
Connectivity connect(const Grid& grid, const std::vector<float>& field, const std::vector<std::uint64_t>& order,
                     double probe, util::Progress& progress) {
  progress.step("Connecting the pore space");
  Connectivity out;
  out.classes.assign(grid.size(), blocked);
  PeriodicUnionFind sets(grid.size());
  std::uint8_t found = 0;
  bool split = false;
  const auto take_split = [&](std::size_t added) {
    for (std::size_t s = 0; s < added; ++s) {
      const auto p = static_cast<std::size_t>(order[s] & 0xffffffffu);
      out.classes[p] = sets.winding_of(p) != 0 ? accessible : isolated;
    }
    out.percolation = found;
    split = true;
  };
  for (std::size_t s = 0; s < order.size(); ++s) {
    if ((s & 0xfffff) == 0) {
      progress.check_stop();
      progress.report(static_cast<double>(s) / static_cast<double>(order.size()));
    }
    const auto p = static_cast<std::size_t>(order[s] & 0xffffffffu);
    const double d = field[p];
    if (!split && !(d > probe)) take_split(s);
    if (split && found == 7) break;
    sets.add(p);
    const Index3 at = grid.point(p);
    std::uint8_t winding = 0;
    for (int axis = 0; axis < 3; ++axis)
      for (const int step : {-1, 1}) {
        Index3 q = at;
        Index3 shift{0, 0, 0};
        q[axis] += step;
        const int n = grid.n[static_cast<std::size_t>(axis)];
        if (q[axis] < 0 || q[axis] >= n) {
          shift[axis] = step;
          q[axis] = wrap(q[axis], n);
        }
        const std::size_t qi = grid.index(q[0], q[1], q[2]);
        if (qi == p && shift == Index3{0, 0, 0}) continue;
        if (sets.present(qi)) winding |= sets.unite(p, qi, shift);
      }
    const std::uint8_t fresh = winding & static_cast<std::uint8_t>(~found);
    for (int k = 0; k < 3; ++k)
      if (fresh & (1 << k)) out.free_radius[static_cast<std::size_t>(k)] = d;
    found |= winding;
  }
  if (!split) take_split(order.size());
  return out;
}

// For every free point the radius of the largest sphere centred on a free grid
// point that contains it without overlapping an atom: each centre paints its
// empty sphere with its radius, keeping the largest (an atomic maximum, so the
// order of the work does not change the result). A centre skips what lies in
// the sphere of its widest neighbour that comes before it in `order`: by
// induction every point of that sphere ends with at least that neighbour's
// radius, so the result equals painting every sphere whole, at the cost of a
// shell instead of a ball.
std::vector<float> pore_sizes(const Grid& grid, const std::vector<float>& field,
                              const std::vector<std::uint64_t>& order, util::Progress& progress) {
  progress.step("Pore sizes");
  std::vector<std::uint32_t> painted(grid.size(), 0);  // float bits: positive floats order as integers
  const Mat3 metric = grid.step.transpose() * grid.step;
  const Mat3 inverse = metric.inverse();
  const double reach_b = std::sqrt(inverse(1, 1)), reach_c = std::sqrt(inverse(2, 2));
  // Points of row (dj, dk) around a centre within `radius`: di in [first, last], empty when first > last.
  const auto row_range = [&](double radius, int dj, int dk) -> std::pair<int, int> {
    const Vec3 v = grid.step.col(1) * dj + grid.step.col(2) * dk;
    const double half_b = grid.step.col(0).dot(v);
    const double disc = half_b * half_b - metric(0, 0) * (v.squaredNorm() - radius * radius);
    if (disc < 0) return {1, 0};
    const double root = std::sqrt(disc);
    return {static_cast<int>(std::ceil((-half_b - root) / metric(0, 0))),
            static_cast<int>(std::floor((-half_b + root) / metric(0, 0)))};
  };
  // Position in `order` of every free point, to tell which neighbour comes first.
  std::vector<std::uint32_t> rank(grid.size(), std::numeric_limits<std::uint32_t>::max());
  tbb::parallel_for(std::size_t{0}, order.size(),
                    [&](std::size_t s) { rank[order[s] & 0xffffffffu] = static_cast<std::uint32_t>(s); });
  // Centres in grid order, so that neighbouring centres paint rows already in cache.
  const std::size_t slab = static_cast<std::size_t>(grid.n[0]) * grid.n[1];
  const std::size_t chunks = std::min<std::size_t>(64, static_cast<std::size_t>(grid.n[2]));
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    progress.check_stop();
    const std::size_t begin = grid.n[2] * chunk / chunks * slab, end = grid.n[2] * (chunk + 1) / chunks * slab;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t p = r.begin(); p != r.end(); ++p) {
        const std::uint32_t s = rank[p];
        if (s == std::numeric_limits<std::uint32_t>::max()) continue;
        const float radius_f = field[p];
        const double radius = radius_f;
        const std::uint32_t value = std::bit_cast<std::uint32_t>(radius_f);
        const Index3 at = grid.point(p);
        // The widest earlier neighbour, if any.
        Index3 shift{0, 0, 0};
        double cover = -1;
        std::uint32_t best = s;
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const std::size_t q = grid.index(wrap(at[0] + dx, grid.n[0]), wrap(at[1] + dy, grid.n[1]),
                                               wrap(at[2] + dz, grid.n[2]));
              if (rank[q] < best) best = rank[q], shift = {dx, dy, dz}, cover = field[q];
            }
        const int kc = static_cast<int>(radius * reach_c), jc = static_cast<int>(radius * reach_b);
        for (int dk = -kc; dk <= kc; ++dk)
          for (int dj = -jc; dj <= jc; ++dj) {
            const auto [first, last] = row_range(radius, dj, dk);
            if (first > last) continue;
            // Two stretches: before and after the neighbour's sphere on this row.
            std::pair<int, int> parts[2] = {{first, last}, {1, 0}};
            if (cover >= 0) {
              auto [f2, l2] = row_range(cover, dj - shift[1], dk - shift[2]);
              f2 += shift[0], l2 += shift[0];
              if (f2 <= l2) parts[0] = {first, std::min(last, f2 - 1)}, parts[1] = {std::max(first, l2 + 1), last};
            }
            const int j = wrap(at[1] + dj, grid.n[1]), k = wrap(at[2] + dk, grid.n[2]);
            const std::size_t row = grid.index(0, j, k);
            for (auto [from, to] : parts) {
              if (from > to) continue;
              if (to - from + 1 > grid.n[0]) to = from + grid.n[0] - 1;
              int i = wrap(at[0] + from, grid.n[0]);
              for (int di = from; di <= to; ++di) {
                std::atomic_ref<std::uint32_t> cell(painted[row + static_cast<std::size_t>(i)]);
                std::uint32_t current = cell.load(std::memory_order_relaxed);
                while (current < value && !cell.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
                }
                if (++i == grid.n[0]) i = 0;
              }
            }
          }
      }
    });
    progress.report(static_cast<double>(chunk + 1) / chunks);
  }
  std::vector<float> sizes(grid.size());
  for (std::size_t p = 0; p < sizes.size(); ++p) sizes[p] = std::bit_cast<float>(painted[p]);
  return sizes;
}

// Every free point also lies in the empty spheres touching its nearest atom
// straight below it (centres on the ray from that atom through the point);
// the widest of them stops where it meets another atom, which has a closed
// form per atom. Where that sphere is wider than any grid-centred one it
// becomes the point's size: along the atom surfaces grid-centred spheres are
// small, and this removes a skin of too-small sizes one grid step thick.
// Other atoms are tried in order of their gap to the nearest one and the
// search ends once a gap is twice the best radius found (a sphere touching
// both spans their gap).
void widen_along_rays(const Grid& grid, const Mat3& lattice, const AtomBins& bins, const std::vector<Vec3>& fractional,
                      const std::vector<double>& radii, const std::vector<float>& field,
                      const std::vector<std::uint64_t>& nearest_image, const std::vector<std::uint64_t>& order,
                      std::vector<float>& sizes, util::Progress& progress) {
  if (order.empty()) return;
  progress.step("Pore sizes along the atoms");
  // No empty sphere is wider than the widest free point's by more than a grid cell.
  const double diagonal = (grid.step * Vec3(1, 1, 1)).norm();
  const double widest = std::bit_cast<float>(static_cast<std::uint32_t>(order[0] >> 32)) + diagonal;
  const double r_max = *std::max_element(radii.begin(), radii.end());
  struct Other {
    Vec3 offset;  // from the atom
    double radius, gap;
  };
  std::vector<std::vector<Other>> others(radii.size());
  tbb::parallel_for(std::size_t{0}, radii.size(), [&](std::size_t a) {
    bins.for_each_within(fractional[a], radii[a] + 2 * widest + r_max,
                         [&](const Vec3& offset, double rb, std::size_t b, const Index3& shift) {
                           if (b == a && shift == Index3{0, 0, 0}) return;
                           others[a].push_back({offset, rb, offset.norm() - radii[a] - rb});
                         });
    std::sort(others[a].begin(), others[a].end(), [](const Other& x, const Other& y) { return x.gap < y.gap; });
  });
  progress.check_stop();
  // In grid order: the per-point arrays are read in sequence.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, grid.size(), 4096), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t p = r.begin(); p != r.end(); ++p) {
      if (!(field[p] > 0)) continue;
      const std::uint64_t key = nearest_image[p];
      const auto a = static_cast<std::size_t>(key >> 24);
      const Vec3 shift(static_cast<double>((key >> 16) & 0xff) - 128, static_cast<double>((key >> 8) & 0xff) - 128,
                       static_cast<double>(key & 0xff) - 128);
      const Index3 at = grid.point(p);
      const Vec3 here(static_cast<double>(at[0]) / grid.n[0], static_cast<double>(at[1]) / grid.n[1],
                      static_cast<double>(at[2]) / grid.n[2]);
      const Vec3 up = lattice * (here - fractional[a] - shift);
      const double length = up.norm();
      if (!(length > 0)) continue;
      const Vec3 u = up / length;
      // Centre at t u from the atom (t = r_a + rho) meets atom b when
      // |t u - D| = t - r_a + r_b: t = (|D|^2 - k^2) / (2 (u.D + k)), k = r_b - r_a.
      double best = widest;
      for (const Other& o : others[a]) {
        if (o.gap >= 2 * best) break;
        const double k = o.radius - radii[a];
        const double denominator = 2 * (u.dot(o.offset) + k);
        if (denominator <= 0) continue;
        best = std::min(best, (o.offset.squaredNorm() - k * k) / denominator - radii[a]);
      }
      const auto widened = static_cast<float>(std::max(best, static_cast<double>(field[p])));
      if (widened > sizes[p]) sizes[p] = widened;
    }
  });
}

// Whether a point lies within `probe` of the probe-centre space, the outside
// of the atom spheres grown by the probe radius, decided exactly: the nearest
// point of that space lies on the grown spheres, either straight out from one
// of them, or on the nearest point of the circle where two meet, or where three
// meet; the point counts when one of those candidates within reach lies in no
// other grown sphere. Grown spheres are given relative to the point.
class ProbeReach {
 public:
  explicit ProbeReach(double probe) : reach2_(probe * probe * (1 + 1e-12)) {}

  bool reaches(const std::vector<Vec3>& centres, const std::vector<double>& radii) const {
    const std::size_t n = centres.size();
    for (std::size_t b = 0; b < n; ++b) {
      const double length = centres[b].norm();
      if (!(length > 0)) continue;
      if (fits(centres[b] * (1 - radii[b] / length), centres, radii)) return true;
    }
    // A vertex lies on the circles of its three pairs: only pairs whose
    // circle passes within reach can give one.
    near_.assign(n * n, 0);
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t j = b + 1; j < n; ++j) {
        const Vec3 axis = centres[j] - centres[b];
        const double d = axis.norm();
        if (!(d < radii[b] + radii[j]) || !(d > std::abs(radii[b] - radii[j]))) continue;
        const Vec3 n_axis = axis / d;
        const double a = (d * d + radii[b] * radii[b] - radii[j] * radii[j]) / (2 * d);
        const double h = std::sqrt(std::max(0.0, radii[b] * radii[b] - a * a));
        const Vec3 middle = centres[b] + a * n_axis;
        Vec3 towards = -middle - (-middle).dot(n_axis) * n_axis;
        if (towards.norm() < 1e-12) towards = n_axis.unitOrthogonal();
        const Vec3 nearest = middle + h * towards.normalized();
        if (nearest.squaredNorm() > reach2_) continue;
        if (fits(nearest, centres, radii)) return true;
        near_[b * n + j] = near_[j * n + b] = 1;
      }
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t j = b + 1; j < n; ++j) {
        if (!near_[b * n + j]) continue;
        for (std::size_t k = j + 1; k < n; ++k) {
          if (!near_[b * n + k] || !near_[j * n + k]) continue;
          const Vec3 p1 = centres[b], p2 = centres[j], p3 = centres[k];
          const double d = (p2 - p1).norm();
          const Vec3 ex = (p2 - p1) / d;
          const double i = ex.dot(p3 - p1);
          const Vec3 rest = p3 - p1 - i * ex;
          const double jj = rest.norm();
          if (jj < 1e-9) continue;
          const Vec3 ey = rest / jj, ez = ex.cross(ey);
          const double r1 = radii[b], r2 = radii[j], r3 = radii[k];
          const double x = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
          const double y = (r1 * r1 - r3 * r3 + i * i + jj * jj) / (2 * jj) - i / jj * x;
          const double z2 = r1 * r1 - x * x - y * y;
          if (z2 < 0) continue;
          const double z = std::sqrt(z2);
          const Vec3 base = p1 + x * ex + y * ey;
          if (fits(base + z * ez, centres, radii) || fits(base - z * ez, centres, radii)) return true;
        }
      }
    return false;
  }

 private:
  bool fits(const Vec3& c, const std::vector<Vec3>& centres, const std::vector<double>& radii) const {
    if (c.squaredNorm() > reach2_) return false;
    for (std::size_t m = 0; m < centres.size(); ++m)
      if ((c - centres[m]).squaredNorm() < radii[m] * radii[m] * (1 - 1e-9)) return false;
    return true;
  }

  double reach2_;
  mutable std::vector<std::uint8_t> near_;  // pairs whose circle passes within reach
};

// Free points that no grid-centred or ray sphere of the probe's size covers
// but that still lie in a probe sphere: mostly the crevices where a probe
// touches two or three atoms. Counted for the probe-occupiable volume.
std::size_t crevice_points(const Grid& grid, const Mat3& lattice, const AtomBins& bins,
                           const std::vector<float>& field, const std::vector<float>& sizes, double probe,
                           double r_max, util::Progress& progress) {
  if (!(probe > 0)) return 0;
  progress.step("Probe-occupiable volume");
  progress.check_stop();
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, grid.size(), 4096), std::size_t{0},
      [&](const tbb::blocked_range<std::size_t>& r, std::size_t count) {
        struct Grown {
          double depth;  // how far the point lies inside
          Vec3 centre;
          double radius;
        };
        std::vector<Grown> found;
        std::vector<Vec3> centres;
        std::vector<double> radii;
        const ProbeReach reach(probe);
        for (std::size_t p = r.begin(); p != r.end(); ++p) {
          if (!(field[p] > 0) || sizes[p] > probe) continue;
          const Index3 at = grid.point(p);
          const Vec3 here(static_cast<double>(at[0]) / grid.n[0], static_cast<double>(at[1]) / grid.n[1],
                          static_cast<double>(at[2]) / grid.n[2]);
          found.clear();
          bins.for_each_within(here, r_max + 2 * probe, [&](const Vec3& offset, double rb, std::size_t, const Index3&) {
            if (offset.norm() < rb + 2 * probe) found.push_back({rb + probe - offset.norm(), offset, rb + probe});
          });
          // Deepest first: candidates fail on the spheres that cover most of the reach.
          std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.depth > y.depth; });
          centres.clear(), radii.clear();
          for (const auto& f : found) centres.push_back(f.centre), radii.push_back(f.radius);
          count += reach.reaches(centres, radii);
        }
        return count;
      },
      std::plus<>());
}

// The largest empty sphere near a grid point, off the grid: a pattern search
// that moves the centre by the step along whichever of 128 evenly spread
// directions widens the sphere most, and halves the step when none does (the
// nearest-surface distance has kinks where atoms tie, so no gradient). The
// grid point is the start, so the result never is smaller than its distance.
double widest_sphere_near(const Vec3& start, const Mat3& lattice, const AtomBins& bins, double r_max, double step) {
  const Mat3 to_fractional = lattice.inverse();
  const auto measure = [&](const Vec3& p) {
    for (double reach = r_max + step;; reach *= 2) {
      double best = std::numeric_limits<double>::infinity();
      bins.for_each_within(to_fractional * p, reach, [&](const Vec3& offset, double r, std::size_t, const Index3&) {
        best = std::min(best, offset.norm() - r);
      });
      if (best <= reach - r_max) return best;
    }
  };
  constexpr int count = 128;
  std::array<Vec3, count> directions;
  const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
  for (int s = 0; s < count; ++s) {
    const double z = 1 - (2 * s + 1.0) / count, ring = std::sqrt(1 - z * z);
    directions[static_cast<std::size_t>(s)] = Vec3(ring * std::cos(golden * s), ring * std::sin(golden * s), z);
  }
  Vec3 p = start;
  double value = measure(p);
  for (double move = step; move > 1e-6;) {
    Vec3 best_point = p;
    double best = value;
    for (const Vec3& u : directions) {
      const Vec3 trial = p + move * u;
      const double widened = measure(trial);
      if (widened > best) best = widened, best_point = trial;
    }
    if (best > value) p = best_point, value = best;
    else move *= 0.5;
  }
  return value;
}

// Accessible and isolated surface of the probe-centre space: points spread
// evenly (golden-angle spiral) over every atom sphere grown by the probe
// radius; a point inside no other grown sphere is surface, of the class of the
// widest probe-centre grid point around it.
std::array<double, 2> surface_areas(const Grid& grid, const Mat3& lattice, const AtomBins& bins,
                                    const std::vector<Vec3>& fractional, const std::vector<double>& radii,
                                    const std::vector<float>& field, const std::vector<std::uint8_t>& classes,
                                    const PoreSettings& settings, util::Progress& progress) {
  progress.step("Accessible surface");
  progress.check_stop();
  const double probe = settings.probe_radius;
  const double grown_max = *std::max_element(radii.begin(), radii.end()) + probe;
  const Mat3 to_fractional = lattice.inverse();
  std::vector<std::array<double, 2>> per_atom(radii.size(), {0.0, 0.0});
  const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, radii.size(), 16), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Vec3> others;
    std::vector<double> others_r2;
    for (std::size_t a = r.begin(); a != r.end(); ++a) {
      const double grown = radii[a] + probe;
      others.clear(), others_r2.clear();
      bins.for_each_within(fractional[a], grown + grown_max,
                           [&](const Vec3& offset, double rb, std::size_t b, const Index3& shift) {
                             if (b == a && shift == Index3{0, 0, 0}) return;
                             const double gb = rb + probe;
                             if (offset.norm() < grown + gb) others.push_back(offset), others_r2.push_back(gb * gb);
                           });
      const Vec3 centre = lattice * fractional[a];
      const int samples = std::max(32, static_cast<int>(std::ceil(settings.surface_samples * 4 * std::numbers::pi *
                                                                  grown * grown)));
      const double element = 4 * std::numbers::pi * grown * grown / samples;
      for (int s = 0; s < samples; ++s) {
        const double z = 1 - (2 * s + 1.0) / samples, ring = std::sqrt(1 - z * z), phi = golden * s;
        const Vec3 u(ring * std::cos(phi), ring * std::sin(phi), z);
        const Vec3 point = grown * u;
        bool covered = false;
        for (std::size_t o = 0; o < others.size() && !covered; ++o)
          covered = (point - others[o]).squaredNorm() < others_r2[o];
        if (covered) continue;
        // The grid cell around the point, then a ring of cells around that.
        const Vec3 g = to_fractional * (centre + point);
        Index3 base;
        for (int k = 0; k < 3; ++k) base[k] = static_cast<int>(std::floor(g[k] * grid.n[static_cast<std::size_t>(k)]));
        std::uint8_t kind = isolated;
        for (const auto& [from, to] : {std::pair{0, 1}, std::pair{-1, 2}}) {
          float widest = static_cast<float>(probe);
          bool hit = false;
          for (int dz = from; dz <= to; ++dz)
            for (int dy = from; dy <= to; ++dy)
              for (int dx = from; dx <= to; ++dx) {
                const std::size_t q = grid.index(wrap(base[0] + dx, grid.n[0]), wrap(base[1] + dy, grid.n[1]),
                                                 wrap(base[2] + dz, grid.n[2]));
                if (classes[q] != blocked && field[q] > widest) widest = field[q], kind = classes[q], hit = true;
              }
          if (hit) break;
        }
        per_atom[a][kind == accessible ? 0 : 1] += element;
      }
    }
  });
  std::array<double, 2> total{0.0, 0.0};
  for (const auto& a : per_atom) total[0] += a[0], total[1] += a[1];
  return total;
}

}  // namespace

std::array<int, 3> pore_grid_dims(const core::Atoms& atoms, int resolution) {
  const Mat3 lattice = lattice_of(atoms);
  const double longest = lattice.colwise().norm().maxCoeff();
  std::array<int, 3> n{};
  for (int k = 0; k < 3; ++k)
    n[static_cast<std::size_t>(k)] =
        std::max(4, static_cast<int>(std::lround(resolution * lattice.col(k).norm() / longest)));
  return n;
}

void check_pore_input(const core::Atoms& atoms, const PoreSettings& settings) {
  computation::require_atoms(atoms, "Pore analyses");
  lattice_of(atoms);
  if (!(std::isfinite(settings.probe_radius) && settings.probe_radius >= 0))
    throw core::ValueError(fmt::format("The probe radius must be a number >= 0 (A), not {}.",
                                       util::repr_double(settings.probe_radius)));
  if (settings.resolution < 4 || settings.resolution > 2048)
    throw core::ValueError(
        fmt::format("The pore grid resolution must be 4 ... 2048 points along the longest axis, not {}.",
                    settings.resolution));
  if (!(std::isfinite(settings.bin_width) && settings.bin_width > 0))
    throw core::ValueError(fmt::format("The pore-size bin width must be a number > 0 (A), not {}.",
                                       util::repr_double(settings.bin_width)));
  if (!(std::isfinite(settings.surface_samples) && settings.surface_samples > 0))
    throw core::ValueError("The surface sampling density must be a number > 0 (points per A^2).");
  check_cutoff_setting(atoms, settings.radii, settings.default_radius);
  for (int i = 0; i < atoms.number; ++i)
    if (!atoms.positions.row(i).allFinite())
      throw core::ValueError(fmt::format("Atom {} has a position that is not a number", i + 1));
  const auto n = pore_grid_dims(atoms, settings.resolution);
  const double points = static_cast<double>(n[0]) * n[1] * n[2];
  if (points >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    throw core::ValueError(fmt::format("The pore grid at resolution {} has too many points.", settings.resolution));
  const double needed = points * bytes_per_point;
  if (const auto available = util::available_memory(); available && needed > static_cast<double>(available->bytes))
    throw core::ValueError(fmt::format(
        "The pore grids at resolution {} need about {}, but only {} is available ({}): choose a lower resolution.",
        settings.resolution, util::memory_text(needed), util::memory_text(static_cast<double>(available->bytes)),
        available->source));
}

core::PoresGroup pore_analysis(const core::Atoms& atoms, const PoreSettings& settings, util::Progress& progress) {
  check_pore_input(atoms, settings);
  const Mat3 lattice = lattice_of(atoms);
  const Mat3 to_fractional = lattice.inverse();
  const std::vector<double> radii = atom_radii(atoms, settings);
  std::vector<Vec3> fractional(radii.size());
  for (std::size_t i = 0; i < radii.size(); ++i) {
    Vec3 f = to_fractional * atoms.positions.row(static_cast<Eigen::Index>(i)).transpose();
    for (int k = 0; k < 3; ++k) {
      f[k] -= std::floor(f[k]);
      if (f[k] >= 1.0) f[k] = 0.0;
    }
    fractional[i] = f;
  }
  const double r_max = *std::max_element(radii.begin(), radii.end());
  const double bin_width = std::max(2.0, r_max + settings.probe_radius);
  const AtomBins bins(lattice, fractional, radii, bin_width);

  Grid grid;
  grid.n = pore_grid_dims(atoms, settings.resolution);
  for (int k = 0; k < 3; ++k) grid.step.col(k) = lattice.col(k) / grid.n[static_cast<std::size_t>(k)];
  const double cell_volume = std::abs(lattice.determinant());
  const double voxel = cell_volume / static_cast<double>(grid.size());

  std::vector<std::uint64_t> nearest_image;
  const std::vector<float> field = distance_field(grid, bins, r_max, bin_width, nearest_image, progress);

  // Free points, widest first (ties by index): the order of both the
  // connectivity and the painting.
  progress.step("Sorting the free points");
  std::vector<std::uint64_t> order;
  for (std::size_t p = 0; p < field.size(); ++p)
    if (field[p] > 0)
      order.push_back((static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(field[p])) << 32) |
                      (0xffffffffu - static_cast<std::uint32_t>(p)));
  tbb::parallel_sort(order.begin(), order.end(), std::greater<>());
  for (auto& key : order) key = (key & 0xffffffff00000000u) | (0xffffffffu - (key & 0xffffffffu));
  progress.check_stop();

  const Connectivity connectivity = connect(grid, field, order, settings.probe_radius, progress);
  std::vector<float> sizes = pore_sizes(grid, field, order, progress);
  widen_along_rays(grid, lattice, bins, fractional, radii, field, nearest_image, order, sizes, progress);
  nearest_image = {};

  core::PoresGroup out;
  out.probe_radius = settings.probe_radius;
  out.resolution = settings.resolution;
  out.grid = {grid.n[0], grid.n[1], grid.n[2]};
  out.radii = radii;
  out.cell_volume = cell_volume;
  std::size_t accessible_points = 0, isolated_points = 0, occupied_points = 0;
  for (std::size_t p = 0; p < field.size(); ++p) {
    accessible_points += connectivity.classes[p] == accessible;
    isolated_points += connectivity.classes[p] == isolated;
    occupied_points += sizes[p] > settings.probe_radius;
  }
  occupied_points += crevice_points(grid, lattice, bins, field, sizes, settings.probe_radius, r_max, progress);
  out.free_volume = static_cast<double>(order.size()) * voxel;
  out.accessible_volume = static_cast<double>(accessible_points) * voxel;
  out.non_accessible_volume = static_cast<double>(isolated_points) * voxel;
  out.probe_centre_volume = out.accessible_volume + out.non_accessible_volume;
  out.probe_occupiable_volume = static_cast<double>(occupied_points) * voxel;
  for (int k = 0; k < 3; ++k) out.percolates.push_back((connectivity.percolation >> k) & 1);
  // The widest free grid points, refined off the grid: the largest included
  // sphere lies within a grid cell of one of them.
  if (!order.empty()) {
    progress.step("Largest included sphere");
    const double top = std::bit_cast<float>(static_cast<std::uint32_t>(order[0] >> 32));
    const double cell = (grid.step * Vec3(1, 1, 1)).norm();
    double widest = top;
    std::vector<Vec3> started;  // one start per spot: its neighbours lead to the same sphere
    for (std::size_t s = 0; s < order.size() && started.size() < 16; ++s) {
      const double d = std::bit_cast<float>(static_cast<std::uint32_t>(order[s] >> 32));
      if (d < top - cell) break;
      const Index3 at = grid.point(order[s] & 0xffffffffu);
      const Vec3 f(static_cast<double>(at[0]) / grid.n[0], static_cast<double>(at[1]) / grid.n[1],
                   static_cast<double>(at[2]) / grid.n[2]);
      const bool near = std::any_of(started.begin(), started.end(), [&](const Vec3& g) {
        Vec3 df = f - g;
        for (int k = 0; k < 3; ++k) df[k] -= std::round(df[k]);
        return (lattice * df).norm() < 2 * cell;
      });
      if (near) continue;
      started.push_back(f);
      widest = std::max(widest, widest_sphere_near(lattice * f, lattice, bins, r_max, 0.5 * cell));
    }
    out.largest_included_sphere = 2 * widest;
  }
  for (const double r : connectivity.free_radius) out.largest_free_sphere_axes.push_back(2 * r);
  out.largest_free_sphere = *std::max_element(out.largest_free_sphere_axes.begin(), out.largest_free_sphere_axes.end());

  // Pore-size distribution over the free points.
  double widest = 0;
  for (const auto key : order) widest = std::max(widest, 2.0 * sizes[key & 0xffffffffu]);
  const auto bins_needed = static_cast<std::size_t>(std::floor(widest / settings.bin_width)) + 1;
  for (std::size_t b = 0; b <= bins_needed; ++b) out.psd_edges.push_back(static_cast<double>(b) * settings.bin_width);
  out.psd_volumes.assign(bins_needed, 0.0);
  if (order.empty()) out.psd_edges.clear(), out.psd_volumes.clear();
  for (const auto key : order) {
    const auto b = std::min(bins_needed - 1,
                            static_cast<std::size_t>(2.0 * sizes[key & 0xffffffffu] / settings.bin_width));
    out.psd_volumes[b] += voxel;
  }

  const auto areas =
      surface_areas(grid, lattice, bins, fractional, radii, field, connectivity.classes, settings, progress);
  out.accessible_surface_area = areas[0];
  out.non_accessible_surface_area = areas[1];
  return out;
}

std::string pore_size_text(const core::PoresGroup& p) {
  std::string text = fmt::format(
      "# pore-size distribution: probe radius {} A, free volume {:.6f} A^3\n"
      "# diameter_from_A diameter_to_A volume_A3 fraction_of_free cumulative_fraction_at_least dV_dD_A3_per_A\n",
      util::repr_double(p.probe_radius), p.free_volume);
  double above = p.free_volume;
  for (std::size_t b = 0; b < p.psd_volumes.size(); ++b) {
    const double v = p.psd_volumes[b];
    const double width = p.psd_edges[b + 1] - p.psd_edges[b];
    const double fraction = p.free_volume > 0 ? v / p.free_volume : 0.0;
    const double cumulative = p.free_volume > 0 ? above / p.free_volume : 0.0;
    text += fmt::format("{:.4f} {:.4f} {:.6f} {:.8f} {:.8f} {:.6f}\n", p.psd_edges[b], p.psd_edges[b + 1], v,
                        fraction, cumulative, v / width);
    above -= v;
  }
  return text;
}


}  // namespace vitrel::cavity
