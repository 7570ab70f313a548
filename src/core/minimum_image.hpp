#pragma once
// The minimum image of normalised coordinates: a cell spans -1 ... 1 along each
// of its axes, a period of 2. Inline, because the pair and neighbour kernels
// call it for every pair.
#include <array>
#include <cmath>

namespace vitrel::core {

// Into [-1, 1), with the whole periods taken off: x = wrapped + 2 * image
// (|x| must stay well inside the range of int).
inline double wrap_normalised(double x, int& image) {
  const double half = (x + 3.0) * 0.5;
  const double whole = std::floor(half);
  image = static_cast<int>(whole) - 1;
  return 2.0 * (half - whole) - 1.0;
}

// Without the image there is no conversion to int, so any finite x is fine.
inline double wrap_normalised(double x) {
  const double half = (x + 3.0) * 0.5;
  return 2.0 * (half - std::floor(half)) - 1.0;
}

// The fold of the pair statistics, bond angles and ring shapes: x + 3, then
// 2 (x/2 - trunc(x/2)) - 1. Equal to wrap_normalised for x >= -3, which holds
// for every difference of two positions inside the cell; below that (atoms
// left outside the cell) these analyses are defined by this rule as it stands.
inline double fold_normalised(double x) {
  const double half = (x + 3.0) * 0.5;
  return 2.0 * (half - std::trunc(half)) - 1.0;
}

// Every periodic image of a normalised difference within `radius`: calls
// f(x, distance, n) for each whole-period offset n with |x0 - 2 n|_G <= radius,
// where x0 is the difference as given, x = x0 - 2 n and G = V^T V the metric.
// `reach` holds, per axis, the largest normalised component a vector of unit
// length can have (the row norms of V^-1), so n is bounded per axis. This is
// the rule where the radius exceeds half the cell width and the minimum image
// is no longer the only one in range.
template <class F>
void for_each_image(const double x0[3], const double* G, const std::array<double, 3>& reach, double radius, F&& f) {
  if (!(radius >= 0.0)) return;
  int lo[3], hi[3];
  for (int q = 0; q < 3; ++q) {
    const double span = radius * reach[q] * (1.0 + 1e-12) + 1e-12;
    lo[q] = static_cast<int>(std::ceil((x0[q] - span) * 0.5));
    hi[q] = static_cast<int>(std::floor((x0[q] + span) * 0.5));
  }
  for (int a = lo[0]; a <= hi[0]; ++a)
    for (int b = lo[1]; b <= hi[1]; ++b)
      for (int c = lo[2]; c <= hi[2]; ++c) {
        const double x[3] = {x0[0] - 2.0 * a, x0[1] - 2.0 * b, x0[2] - 2.0 * c};
        const double t0 = x[0] * G[0] + x[1] * G[1] + x[2] * G[2];
        const double t1 = x[0] * G[3] + x[1] * G[4] + x[2] * G[5];
        const double t2 = x[0] * G[6] + x[1] * G[7] + x[2] * G[8];
        const double dist = std::sqrt(t0 * x[0] + t1 * x[1] + t2 * x[2]);
        if (dist <= radius) f(x, dist, std::array<int, 3>{a, b, c});
      }
}

}  // namespace vitrel::core
