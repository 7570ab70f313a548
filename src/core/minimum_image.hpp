#pragma once
// The minimum image of normalised coordinates: a cell spans -1 ... 1 along each
// of its axes, a period of 2. Inline, because the pair and neighbour kernels
// call it for every pair.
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

}  // namespace vitrel::core
