// atomstogrid: rasterises every atom image as a ball of z runs. The grid is
// cut into slabs of x planes; each slab task writes only its own planes and
// takes the images whose ball reaches them, so no two tasks touch one point
// and the result does not depend on the order of the work (a point keeps the
// lowest atom index and the smallest squared distance).
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <tbb/parallel_for.h>

#include "computation/cavity/grid_kernels.hpp"

namespace vitrel::cavity {

namespace {

// Largest t >= 0 with t * t <= n (n >= 0).
int isqrt(std::int64_t n) {
  auto t = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (t * t > n) --t;
  while ((t + 1) * (t + 1) <= n) ++t;
  return static_cast<int>(t);
}

struct Image {
  GridPoint centre;
  int atom;
};

}  // namespace

void atomstogrid(Grid3<std::int32_t>* grid, DistanceGrid* distances, const AtomsOnGrid& atoms,
                 std::span<const GridPoint> translations, const Grid3<std::int8_t>& mask, const SearchGrid* search,
                 util::Progress& progress) {
  const GridDims d = mask.dims();
  if (grid && grid->dims() != d) *grid = Grid3<std::int32_t>(d);
  if (distances && distances->dims() != d) *distances = DistanceGrid(d);
  if (distances && !search) throw std::invalid_argument("atomstogrid: distances need the atom search structure");
  int r_max = 0;
  for (const int r : atoms.radii) r_max = std::max(r_max, r);
  // Distances are wanted up to the largest radius for every atom; occupancy
  // only within each atom's own radius.
  const auto reach = [&](int atom) {
    return distances ? r_max
                     : atoms.radii[static_cast<std::size_t>(atoms.radius_index[static_cast<std::size_t>(atom)])];
  };

  std::vector<Image> images;
  for (std::size_t i = 0; i < atoms.positions.size(); ++i) {
    const int r = reach(static_cast<int>(i));
    if (r <= 0) continue;
    for (const GridPoint& t : translations) {
      const GridPoint c = atoms.positions[i] + t;
      bool touches = true;
      for (int k = 0; k < 3; ++k)
        touches = touches && c[k] + r - 1 >= 0 && c[k] - r + 1 < d[static_cast<std::size_t>(k)];
      if (touches) images.push_back({c, static_cast<int>(i)});
    }
  }
  std::sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.centre.x < b.centre.x; });

  const std::int64_t squared_max = std::int64_t{r_max} * r_max;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0], 2), [&](const tbb::blocked_range<int>& slab) {
    progress.check_stop();
    const int x_begin = slab.begin(), x_end = slab.end();
    const int last_z = d[2] - 1;
    for (int x = x_begin; x < x_end; ++x)
      for (int y = 0; y < d[1]; ++y) {
        if (grid) std::fill_n(grid->row(x, y), d[2], 0);
        if (distances) std::fill_n(distances->row(x, y), d[2], distance_saturated);
      }
    // Images whose x range [c - r + 1, c + r - 1] meets the slab.
    auto first = std::lower_bound(images.begin(), images.end(), x_begin - r_max + 1,
                                  [](const Image& im, int x) { return im.centre.x < x; });
    int visited = 0;
    for (auto it = first; it != images.end() && it->centre.x - r_max + 1 < x_end; ++it) {
      // A slab can be large at high resolution: a stop must not wait for it.
      if ((++visited & 63) == 0) progress.check_stop();
      const GridPoint c = it->centre;
      const int atom = it->atom;
      const int r = reach(atom);
      const int own = atoms.radii[static_cast<std::size_t>(atoms.radius_index[static_cast<std::size_t>(atom)])];
      const std::int64_t r2 = std::int64_t{r} * r, own2 = std::int64_t{own} * own;
      for (int x = std::max(x_begin, c.x - r + 1); x <= std::min(x_end - 1, c.x + r - 1); ++x) {
        const std::int64_t dx2 = std::int64_t{x - c.x} * (x - c.x);
        for (int y = std::max(0, c.y - r + 1); y <= std::min(d[1] - 1, c.y + r - 1); ++y) {
          const std::int64_t dxy2 = dx2 + std::int64_t{y - c.y} * (y - c.y);
          if (dxy2 >= r2) continue;
          const int dz = isqrt(r2 - 1 - dxy2);
          const int z0 = std::max(0, c.z - dz), z1 = std::min(d[2] - 1, c.z + dz);
          const std::int8_t* m = mask.row(x, y);
          if (distances) {
            // Written outside the cell too (never read there): a plain minimum
            // the compiler can vectorise.
            std::uint16_t* dist = distances->row(x, y);
            const auto base = static_cast<std::uint32_t>(dxy2);
            for (int z = z0; z <= z1; ++z) {
              const auto dz = static_cast<std::uint32_t>((z - c.z) * (z - c.z));
              const std::uint32_t d2 = base + dz, current = dist[z];
              dist[z] = static_cast<std::uint16_t>(d2 < current ? d2 : current);
            }
          }
          if (grid && dxy2 < own2) {
            const int oz = isqrt(own2 - 1 - dxy2);
            // Bounds and pointers in locals, the pointers unaliased: otherwise
            // every store may change them (the mask is bytes), and the loop
            // reloads them at each point instead of being vectorised.
            const int oz0 = std::max(0, c.z - oz), oz1 = std::min(last_z, c.z + oz);
            std::int32_t* __restrict g = grid->row(x, y);
            const std::int8_t* __restrict inside = m;
            const std::int32_t mark = atom + 1;
            const auto rank = static_cast<std::uint32_t>(mark - 1);
            // Lowest atom index: 0 (free) or a larger index gives way.
            for (int z = oz0; z <= oz1; ++z) {
              const std::int32_t current = g[z];
              const bool take = (inside[z] == 0) & (static_cast<std::uint32_t>(current - 1) > rank);
              g[z] = take ? mark : current;
            }
          }
        }
      }
    }
    // Inside points beyond every ball: their nearest atom is farther than the
    // largest radius and is asked of the search structure.
    if (distances && squared_max < distance_saturated) {
      for (int x = x_begin; x < x_end; ++x) {
        progress.check_stop();
        for (int y = 0; y < d[1]; ++y) {
          const std::int8_t* m = mask.row(x, y);
          std::uint16_t* dist = distances->row(x, y);
          for (int z = 0; z < d[2]; ++z)
            if (m[z] == 0 && dist[z] == distance_saturated) {
              const auto nearest = search->nearest_atom({x, y, z});
              const std::int64_t d2 = nearest ? nearest->squared_distance : std::numeric_limits<std::int64_t>::max();
              dist[z] = static_cast<std::uint16_t>(std::min<std::int64_t>(d2, distance_saturated));
            }
        }
      }
    }
  });
}

}  // namespace vitrel::cavity

namespace vitrel::cavity {

ExactAtoms exact_atoms(const AtomDiscretization& atoms, const Discretization& discretization) {
  ExactAtoms exact{atoms.exact_positions, atoms.radii_as_indices, atoms.exact_radii, {}};
  const auto lattice = discretization.lattice_in_steps();
  exact.translations.push_back(core::Vec3::Zero());
  for (int c1 = -1; c1 <= 1; ++c1)
    for (int c2 = -1; c2 <= 1; ++c2)
      for (int c3 = -1; c3 <= 1; ++c3)
        if (c1 != 0 || c2 != 0 || c3 != 0) exact.translations.push_back(c1 * lattice[0] + c2 * lattice[1] + c3 * lattice[2]);
  return exact;
}

namespace {

struct ExactImage {
  core::Vec3 centre;
  int atom;
};

}  // namespace

void atomstogrid_exact(Grid3<std::int32_t>* grid, DistanceGrid* distances, const ExactAtoms& atoms,
                       const Grid3<std::int8_t>& mask, const SearchGrid* search, util::Progress& progress) {
  const GridDims d = mask.dims();
  if (grid && grid->dims() != d) *grid = Grid3<std::int32_t>(d);
  if (distances && distances->dims() != d) *distances = DistanceGrid(d);
  if (distances && !search) throw std::invalid_argument("atomstogrid: distances need the atom search structure");
  double r_max = 0;
  for (const double r : atoms.radii) r_max = std::max(r_max, r);
  // One step beyond the largest radius: every point whose nearest atom lies
  // within that radius gets its true distance.
  const double distance_reach = r_max + 1;
  const auto own_radius = [&](int atom) {
    return atoms.radii[static_cast<std::size_t>(atoms.radius_index[static_cast<std::size_t>(atom)])];
  };
  const auto reach = [&](int atom) { return distances ? distance_reach : own_radius(atom); };

  std::vector<ExactImage> images;
  for (std::size_t i = 0; i < atoms.positions.size(); ++i) {
    const double r = reach(static_cast<int>(i));
    for (const core::Vec3& t : atoms.translations) {
      const core::Vec3 c = atoms.positions[i] + t;
      bool touches = true;
      for (int k = 0; k < 3; ++k) touches = touches && c[k] + r > 0 && c[k] - r < d[static_cast<std::size_t>(k)] - 1;
      if (touches) images.push_back({c, static_cast<int>(i)});
    }
  }
  std::sort(images.begin(), images.end(),
            [](const ExactImage& a, const ExactImage& b) { return a.centre[0] < b.centre[0]; });

  const double reach_max = distances ? distance_reach : r_max;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0], 2), [&](const tbb::blocked_range<int>& slab) {
    progress.check_stop();
    const int x_begin = slab.begin(), x_end = slab.end();
    for (int x = x_begin; x < x_end; ++x)
      for (int y = 0; y < d[1]; ++y) {
        if (grid) std::fill_n(grid->row(x, y), d[2], 0);
        if (distances) std::fill_n(distances->row(x, y), d[2], distance_saturated);
      }
    auto first = std::lower_bound(images.begin(), images.end(), x_begin - reach_max,
                                  [](const ExactImage& im, double x) { return im.centre[0] < x; });
    int visited = 0;
    for (auto it = first; it != images.end() && it->centre[0] - reach_max < x_end; ++it) {
      if ((++visited & 63) == 0) progress.check_stop();
      const core::Vec3 c = it->centre;
      const int atom = it->atom;
      const double r = reach(atom), own = own_radius(atom);
      const double r2 = r * r, own2 = own * own;
      const std::int32_t mark = atom + 1;
      const auto rank = static_cast<std::uint32_t>(atom);
      const int x0 = std::max(x_begin, static_cast<int>(std::ceil(c[0] - r)));
      const int x1 = std::min(x_end - 1, static_cast<int>(std::floor(c[0] + r)));
      for (int x = x0; x <= x1; ++x) {
        const double dx2 = (x - c[0]) * (x - c[0]);
        const int y0 = std::max(0, static_cast<int>(std::ceil(c[1] - r)));
        const int y1 = std::min(d[1] - 1, static_cast<int>(std::floor(c[1] + r)));
        for (int y = y0; y <= y1; ++y) {
          const double dxy2 = dx2 + (y - c[1]) * (y - c[1]);
          if (dxy2 >= r2) continue;
          // A z range a little wider than the ball; each point is tested.
          const double dz = std::sqrt(r2 - dxy2);
          const int z0 = std::max(0, static_cast<int>(std::floor(c[2] - dz)));
          const int z1 = std::min(d[2] - 1, static_cast<int>(std::ceil(c[2] + dz)));
          if (distances) {
            std::uint16_t* __restrict dist = distances->row(x, y);
            for (int z = z0; z <= z1; ++z) {
              const double d2 = dxy2 + (z - c[2]) * (z - c[2]);
              const double up = d2 < r2 ? std::min(std::ceil(d2), static_cast<double>(distance_saturated))
                                        : static_cast<double>(distance_saturated);
              const auto v = static_cast<std::uint16_t>(up);
              dist[z] = v < dist[z] ? v : dist[z];
            }
          }
          if (grid && dxy2 < own2) {
            std::int32_t* __restrict g = grid->row(x, y);
            const std::int8_t* __restrict inside = mask.row(x, y);
            for (int z = z0; z <= z1; ++z) {
              const double d2 = dxy2 + (z - c[2]) * (z - c[2]);
              const std::int32_t current = g[z];
              const bool take =
                  (d2 < own2) & (inside[z] == 0) & (static_cast<std::uint32_t>(current - 1) > rank);
              g[z] = take ? mark : current;
            }
          }
        }
      }
    }
    if (distances && distance_reach * distance_reach < distance_saturated) {
      for (int x = x_begin; x < x_end; ++x) {
        progress.check_stop();
        for (int y = 0; y < d[1]; ++y) {
          const std::int8_t* m = mask.row(x, y);
          std::uint16_t* dist = distances->row(x, y);
          for (int z = 0; z < d[2]; ++z)
            if (m[z] == 0 && dist[z] == distance_saturated) {
              const auto nearest = search->nearest_atom({x, y, z});
              const std::int64_t d2 = nearest ? nearest->squared_distance : std::numeric_limits<std::int64_t>::max();
              dist[z] = static_cast<std::uint16_t>(std::min<std::int64_t>(d2, distance_saturated));
            }
        }
      }
    }
  });
}

}  // namespace vitrel::cavity
