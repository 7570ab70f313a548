#pragma once
// Exact squared Euclidean distance transform of a box of grid points
// (Felzenszwalb and Huttenlocher: one lower envelope of parabolas per line, axis
// after axis). Distances at or beyond a cap are left "infinite", which keeps the
// envelopes short where only near distances matter.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "computation/cavity/grid.hpp"

namespace vitrel::cavity {

inline constexpr std::uint32_t distance_infinite = std::numeric_limits<std::uint32_t>::max();

// `values` (x slowest, z fastest; dims `d`) holds 0 at feature points and
// distance_infinite elsewhere; afterwards each point holds its squared
// distance to the nearest feature when that is below `cap`, else infinite.
// `parallel`: the lines of each pass are shared out among the threads.
void squared_distance_transform(std::span<std::uint32_t> values, const GridDims& d, std::uint32_t cap,
                                bool parallel = false);

}  // namespace vitrel::cavity
