#pragma once
// Shared fixtures of the cavity tests: small structures, and plain brute-force
// versions of what the cavity kernels compute, written for clarity only.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "computation/cavity/discretization.hpp"
#include "core/atoms.hpp"

namespace vitrel::test {

using cavity::GridPoint;

// `n` atoms of radius `radius` at random positions of the cell (fixed seed).
inline std::shared_ptr<core::Atoms> random_atoms(const std::string& cell, int n, double radius, unsigned seed) {
  auto volume = core::Volume::fromstring(cell);
  const core::Mat3 minv = volume->parallelepiped()->Minv;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> fraction(-0.5, 0.5);
  core::Positions positions(n, 3);
  for (int i = 0; i < n; ++i)
    positions.row(i) = (minv * core::Vec3(fraction(rng), fraction(rng), fraction(rng))).transpose();
  return std::make_shared<core::Atoms>(positions, radius, std::vector<std::string>(static_cast<std::size_t>(n), "Ar"),
                                       volume);
}

// Every integer combination of the discrete lattice vectors with coefficients
// -reach ... reach: 2 is ample for the small, moderately skewed test cells,
// 1 already reaches the nearest image of every point of their cells.
inline std::vector<GridPoint> lattice_images(const cavity::Discretization& d, int reach = 2) {
  std::vector<GridPoint> images;
  for (int a = -reach; a <= reach; ++a)
    for (int b = -reach; b <= reach; ++b)
      for (int c = -reach; c <= reach; ++c)
        images.push_back(a * d.translation_vectors[0] + b * d.translation_vectors[1] + c * d.translation_vectors[2]);
  return images;
}

// Squared distance from p to the nearest periodic image of q.
inline std::int64_t periodic_squared_distance(GridPoint p, GridPoint q, const std::vector<GridPoint>& images) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const GridPoint& l : images) best = std::min(best, cavity::squared_norm(p - q - l));
  return best;
}

// The representative inside the cell of a grid point next to it, straight from
// the discretization grid.
inline GridPoint representative(const cavity::Discretization& d, GridPoint q) {
  const int v = d.grid(q);
  return v == 0 ? q : q + d.combined_translation_vectors[static_cast<std::size_t>(-v - 1)];
}

// Plain union-find over point indices.
struct PointUnion {
  std::vector<std::int64_t> parent;
  explicit PointUnion(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::int64_t>(i);
  }
  std::int64_t find(std::int64_t x) {
    while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)];
    return x;
  }
  void unite(std::int64_t a, std::int64_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
  }
};

// The independent answer: connected components of the free points inside the
// cell, 26-neighbours across the periodic boundary too, by a plain union-find
// over points. A breadth-first walk through each component then places every
// point in unfolded space (a point reached at two different places makes its
// component cyclic).
struct Oracle {
  std::vector<int> component;     // per grid point, -1 if not a free inside point
  std::vector<GridPoint> offset;  // per grid point: unfolded = point + offset
  std::vector<char> cyclic;       // per component
  std::size_t count() const { return cyclic.size(); }
};

inline Oracle label_components(const cavity::Grid3<std::int32_t>& data, const cavity::Discretization& d,
                               bool (*relevant)(std::int32_t)) {
  const auto wanted = [&](std::size_t i) { return d.grid[i] == 0 && relevant(data[i]); };
  // The neighbours of a point, each replaced by its representative.
  const auto neighbours = [&](std::size_t i) {
    std::vector<std::pair<std::size_t, GridPoint>> out;  // (index, unfolded step)
    const GridPoint p = data.point(i);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          if (dx == 0 && dy == 0 && dz == 0) continue;
          const GridPoint q = p + GridPoint{dx, dy, dz};
          const GridPoint t = representative(d, q);
          out.emplace_back(data.index(t), q - t);
        }
    return out;
  };
  PointUnion sets(data.size());
  for (std::size_t i = 0; i < data.size(); ++i)
    if (wanted(i))
      for (const auto& [j, step] : neighbours(i))
        if (wanted(j)) sets.unite(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j));

  Oracle o;
  o.component.assign(data.size(), -1);
  o.offset.assign(data.size(), GridPoint{});
  std::vector<int> id_of_root(data.size(), -1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!wanted(i)) continue;
    int& id = id_of_root[static_cast<std::size_t>(sets.find(static_cast<std::int64_t>(i)))];
    if (id < 0) id = static_cast<int>(o.cyclic.size()), o.cyclic.push_back(0);
    o.component[i] = id;
  }
  std::vector<char> placed(data.size(), 0);
  for (std::size_t start = 0; start < data.size(); ++start) {
    if (o.component[start] < 0 || placed[start]) continue;
    std::queue<std::size_t> queue;
    queue.push(start);
    placed[start] = 1;
    while (!queue.empty()) {
      const std::size_t i = queue.front();
      queue.pop();
      for (const auto& [j, step] : neighbours(i)) {
        if (o.component[j] < 0) continue;
        // j sits in unfolded space where its neighbour image of i's point would be.
        const GridPoint off = o.offset[i] + step;
        if (!placed[j]) {
          placed[j] = 1;
          o.offset[j] = off;
          queue.push(j);
        } else if (!(o.offset[j] == off)) {
          o.cyclic[static_cast<std::size_t>(o.component[j])] = 1;
        }
      }
    }
  }
  return o;
}

}  // namespace vitrel::test
