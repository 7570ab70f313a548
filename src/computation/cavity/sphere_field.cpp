/*
 * Bins the atom spheres and those periodic images that come near the grid into cubic buckets, and
 * answers distance queries from the buckets around a point. The constructor does the expensive
 * part once: it picks centres, radii and translations for the chosen mode, sets the bucket edge
 * from the largest radius and packs the spheres bucket by bucket. The query relies on that edge,
 * since looking one bucket to each side is enough only while no radius exceeds edge_ - 1.
 */
#include "computation/cavity/sphere_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vitrel::cavity {

SphereField::SphereField(const AtomDiscretization& atoms, const Discretization& discretization) {
  const bool exact = atoms.spheres == core::Spheres::exact;
  std::vector<Sphere> all;
  double largest = 0;
  std::vector<core::Vec3> translations;
  if (exact) {
    const auto lattice = discretization.lattice_in_steps();
    for (int a = -1; a <= 1; ++a)
      for (int b = -1; b <= 1; ++b)
        for (int c = -1; c <= 1; ++c) translations.push_back(a * lattice[0] + b * lattice[1] + c * lattice[2]);
  } else {
    const auto& t = discretization.translation_vectors;
    for (int a = -1; a <= 1; ++a)
      for (int b = -1; b <= 1; ++b)
        for (int c = -1; c <= 1; ++c) {
          const GridPoint v = a * t[0] + b * t[1] + c * t[2];
          translations.emplace_back(v.x, v.y, v.z);
        }
  }
  for (const double r : atoms.exact_radii) largest = std::max(largest, exact ? r : 0.0);
  for (const int r : atoms.sorted_discrete_radii) largest = std::max(largest, exact ? 0.0 : static_cast<double>(r));
  // A surface within one step of p comes from an atom within its radius plus
  // one step: the neighbouring buckets hold every such atom.
  edge_ = largest + 1;
  const GridDims d = discretization.d;
  for (int k = 0; k < 3; ++k) {
    // edge_ is at least 1, so this gives -2, and the top bucket is floor(d / edge_) + 1. With an
    // edge of 5 and 20 points along an axis there are 8 buckets, -2 to 5, so a grid point has a
    // bucket on either side of its own.
    first_[k] = static_cast<int>(std::floor(-1.0 / edge_)) - 1;
    count_[k] = static_cast<int>(std::floor(d[static_cast<std::size_t>(k)] / edge_)) + 2 - first_[k];
  }
  const auto bucket_of = [&](const core::Vec3& c, GridPoint& b) {
    for (int k = 0; k < 3; ++k) {
      b[k] = static_cast<int>(std::floor(c[k] / edge_)) - first_[k];
      if (b[k] < 0 || b[k] >= count_[k]) return false;
    }
    return true;
  };
  const auto index = [&](GridPoint b) {
    return (static_cast<std::size_t>(b.x) * static_cast<std::size_t>(count_.y) + static_cast<std::size_t>(b.y)) *
               static_cast<std::size_t>(count_.z) +
           static_cast<std::size_t>(b.z);
  };
  // Only images near the grid are kept (about one per atom).
  GridPoint b;
  for (std::size_t i = 0; i < atoms.discrete_positions.size(); ++i) {
    const auto radius_index = static_cast<std::size_t>(atoms.radii_as_indices[i]);
    const double r = exact ? atoms.exact_radii[radius_index] : atoms.sorted_discrete_radii[radius_index];
    const GridPoint p = atoms.discrete_positions[i];
    const core::Vec3 centre = exact ? atoms.exact_positions[i] : core::Vec3(p.x, p.y, p.z);
    for (const core::Vec3& t : translations)
      if (bucket_of(centre + t, b)) all.push_back({centre + t, r});
  }
  const std::size_t buckets = static_cast<std::size_t>(count_.x) * count_.y * count_.z;
  // Counting sort: counts go one slot late, so the running sum turns start_[i] into the first
  // sphere of bucket i and start_[i + 1] into its end.
  start_.assign(buckets + 1, 0);
  for (const Sphere& s : all)
    if (bucket_of(s.centre, b)) ++start_[index(b) + 1];
  for (std::size_t i = 0; i < buckets; ++i) start_[i + 1] += start_[i];
  spheres_.resize(start_.back());
  std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
  for (const Sphere& s : all)
    if (bucket_of(s.centre, b)) spheres_[next[index(b)]++] = s;
}

double SphereField::at(GridPoint p) const {
  // Starting at 1 gives the upper clamp. A sphere that would lower it has its centre within its
  // radius plus one step of p, which is at most edge_, so it lies in p's bucket or an adjoining
  // one.
  double best = 1;
  GridPoint b;
  for (int k = 0; k < 3; ++k) b[k] = static_cast<int>(std::floor(p[k] / edge_)) - first_[k];
  const core::Vec3 q(p.x, p.y, p.z);
  for (int x = std::max(0, b.x - 1); x <= std::min(count_.x - 1, b.x + 1); ++x)
    for (int y = std::max(0, b.y - 1); y <= std::min(count_.y - 1, b.y + 1); ++y)
      for (int z = std::max(0, b.z - 1); z <= std::min(count_.z - 1, b.z + 1); ++z) {
        const std::size_t i =
            (static_cast<std::size_t>(x) * static_cast<std::size_t>(count_.y) + static_cast<std::size_t>(y)) *
                static_cast<std::size_t>(count_.z) +
            static_cast<std::size_t>(z);
        for (std::size_t s = start_[i]; s < start_[i + 1]; ++s)
          best = std::min(best, (q - spheres_[s].centre).norm() - spheres_[s].radius);
      }
  return std::max(-1.0, best);
}

}  // namespace vitrel::cavity
