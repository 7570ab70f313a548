#pragma once
// The 256 marching-cubes triangle cases (VTK's table). Corner k of a cube with
// minimum corner (i, j, l) lies at (i, j, l) + corner_offsets[k]; bit k of the
// case index is set when corner k is inside (value >= isolevel). Each case lists
// up to five triangles as edge numbers (edge e joins cube_edges[e][0] and
// cube_edges[e][1]), ended by -1.
#include <array>

namespace vitrel::cavity {

inline constexpr std::array<std::array<int, 3>, 8> corner_offsets{
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
inline constexpr std::array<std::array<int, 2>, 12> cube_edges{
    {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6}, {7, 6}, {4, 7}, {0, 4}, {1, 5}, {3, 7}, {2, 6}}};

// Edge list of one case: at most 15 edges (5 triangles) and a terminating -1.
const int* marching_cubes_case(int index);

}  // namespace vitrel::cavity
