#include "core/neighbour_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/minimum_image.hpp"
#include "util/messages.hpp"

namespace vitrel::core {

Mat3 metric(const Mat3& V) {
  Mat3 G;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) G(i, j) = V(0, i) * V(0, j) + V(1, i) * V(1, j) + V(2, i) * V(2, j);
  return G;
}

double volume(const Mat3& V, bool truncated) {
  const double v = 8.0 * std::abs(V.determinant());
  return truncated ? v / 2.0 : v;
}

double d(const Mat3& V, bool truncated) {
  const Vec3 c0 = V.col(0), c1 = V.col(1), c2 = V.col(2);
  const Vec3 a01 = c0.cross(c1), a12 = c1.cross(c2), a20 = c2.cross(c0);
  const double t = std::abs(c0.dot(c1.cross(c2)));
  double result = std::min({t / a01.norm(), t / a12.norm(), t / a20.norm()});
  if (truncated) {
    for (const auto& [s1, s2] : {std::pair{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}})
      result = std::min(result, 1.5 * t / (a01 + s1 * a12 + s2 * a20).norm());
  }
  return result;
}

double sign(double a, double b) { return b >= 0 ? std::abs(a) : -std::abs(a); }

void selection_sort_order(std::span<const double> d, std::vector<std::size_t>& order) {
  const std::size_t n = d.size();
  order.resize(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  if (n < 2) return;
  auto value = [&](std::size_t position) { return d[order[position]]; };
  if (n <= 32) {
    for (std::size_t k = 0; k + 1 < n; ++k) {
      std::size_t m = k;
      for (std::size_t q = k + 1; q < n; ++q)
        if (value(q) < value(m)) m = q;
      std::swap(order[k], order[m]);
    }
    return;
  }
  // Tournament tree over positions: a node holds the position of the smallest
  // value in its range, the leftmost one on ties, which is exactly the entry the
  // selection sort's scan picks. Positions already filled drop out.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t size = 1;
  while (size < n) size <<= 1;
  std::vector<std::size_t> tree(2 * size, none);
  auto better = [&](std::size_t left, std::size_t right) {
    if (left == none) return right;
    if (right == none) return left;
    return value(right) < value(left) ? right : left;
  };
  for (std::size_t p = 0; p < n; ++p) tree[size + p] = p;
  for (std::size_t i = size - 1; i >= 1; --i) tree[i] = better(tree[2 * i], tree[2 * i + 1]);
  auto refresh = [&](std::size_t position) {
    for (std::size_t i = (size + position) / 2; i >= 1; i /= 2) tree[i] = better(tree[2 * i], tree[2 * i + 1]);
  };
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::size_t m = tree[1];
    if (m != k) {
      std::swap(order[k], order[m]);
      refresh(m);  // position m now holds the entry that was at k
    }
    tree[size + k] = none;
    refresh(k);
  }
}

Grid::Grid(Positions centres_, const Mat3& vectors_, bool truncated_)
    : centres(std::move(centres_)), vectors(vectors_), metric(core::metric(vectors_)), truncated(truncated_),
      nmol(static_cast<int>(centres.rows())) {
  make_grid();
}

// Cell index 1 ... 30 along one axis. Inside -1 ... 1 this is trunc((x + 1) 30 / 2) + 1
// capped at 30, so 1 lands in cell 30; coordinates outside the cell (e.g. a
// record whose origin does not centre its atoms) go to the cell of their
// periodic image, which the search handles like any other atom. The value is
// brought into range as a double before it becomes an int, so no double (not
// even NaN or infinity, which callers refuse earlier) yields an index outside
// 1 ... 30.
int Grid::axis_index(double x) {
  double v = (x + 1.0) * grid_size / 2.0;
  if (!(v >= 0.0 && v <= grid_size)) v -= grid_size * std::floor(v / grid_size);
  if (!(v >= 0.0)) v = 0.0;
  if (!(v <= grid_size)) v = grid_size;
  return std::min(static_cast<int>(v) + 1, grid_size);
}

namespace {

void check_coordinate(int atom, double x) {
  if (!std::isfinite(x))
    throw ValueError(fmt::format("Atom {} has a non-finite normalised position; cannot build the neighbour grid.", atom));
  if (std::abs(x) > Grid::max_normalised)
    throw ValueError(fmt::format("Atom {} lies {:g} cell widths from the cell; cannot build the neighbour grid.", atom,
                                 std::abs(x) / 2.0));
}

}  // namespace

void Grid::make_grid() {
  nmol = static_cast<int>(centres.rows());
  const int ncells = grid_size * grid_size * grid_size;
  grid_co.resize(nmol);
  std::vector<int> cell_of(nmol);
  std::vector<int> count(ncells + 1, 0);
  for (int i = 0; i < nmol; ++i) {
    for (int k = 0; k < 3; ++k) {
      check_coordinate(i, centres(i, k));
      grid_co[i][k] = axis_index(centres(i, k));
    }
    cell_of[i] = linear(grid_co[i][0], grid_co[i][1], grid_co[i][2]);
    ++count[cell_of[i] + 1];
  }
  cell_start_.assign(ncells + 1, 0);
  for (int k = 0; k < ncells; ++k) cell_start_[k + 1] = cell_start_[k] + count[k + 1];
  // Atoms enter their cell in index order.
  std::vector<int> fill(cell_start_.begin(), cell_start_.end() - 1);
  cell_atoms_.resize(nmol);
  cell_centres_.resize(nmol);
  for (int i = 0; i < nmol; ++i) {
    const int slot = fill[cell_of[i]]++;
    cell_atoms_[slot] = i;
    cell_centres_[slot] = {centres(i, 0), centres(i, 1), centres(i, 2)};
  }

  cells_ascending_ = true;
  const Mat3 inverse = vectors.inverse();
  for (int k = 0; k < 3; ++k) image_reach_[k] = inverse.row(k).norm();
  rmax = core::d(vectors, truncated);
  cell_width = 2.0 * rmax / grid_size;
}

std::span<const int> Grid::cell(int ix, int iy, int iz) const {
  if (ix < 1 || ix > grid_size || iy < 1 || iy > grid_size || iz < 1 || iz > grid_size)
    throw IndexError(fmt::format("Grid cell ({}, {}, {}) is outside 1 ... {}", ix, iy, iz, grid_size));
  const int k = linear(ix, iy, iz);
  return {cell_atoms_.data() + cell_start_[k], static_cast<std::size_t>(cell_start_[k + 1] - cell_start_[k])};
}

namespace {

// The distinct cells reached along one axis from `centre` by the offsets
// -ng ... ng, each wrapped into 1 ... 30, in order of first occurrence. Visiting
// each cell once in this order yields the same entries, in the same order, as
// visiting every offset and dropping atoms already found.
int axis_cells(int centre, double ng, std::array<int, Grid::grid_size>& cells) {
  constexpr int n = Grid::grid_size;
  if (ng < n / 2) {
    const int g = static_cast<int>(ng);
    int count = 0;
    for (int o = -g; o <= g; ++o) {
      int c = centre + o;
      if (c <= 0) c += n;
      else if (c > n) c -= n;
      cells[count++] = c;
    }
    return count;
  }
  // 2 ng + 1 >= 30: every cell is reached; the first 30 offsets from -ng cover them.
  double start = std::isfinite(ng) ? std::fmod(static_cast<double>(centre - 1) - ng, static_cast<double>(n)) : 0.0;
  if (start < 0) start += n;
  const int s = std::clamp(static_cast<int>(start), 0, n - 1);
  for (int k = 0; k < n; ++k) cells[k] = (s + k) % n + 1;
  return n;
}

}  // namespace

void Grid::neighbours(int ic, double radius, int first, int last, NeighbourList& out) const {
  out.clear();
  if (ic < 0 || ic >= nmol) throw IndexError(fmt::format("Atom {} is not in the neighbour grid ({} atoms)", ic, nmol));
  if (!(radius >= 0.0)) return;  // negative or NaN: nothing can be within it
  const bool images = radius > rmax && !truncated &&
                      std::all_of(image_reach_.begin(), image_reach_.end(),
                                  [radius](double reach) { return radius * reach <= 2.0 * max_image_span; });
  if (images) image_neighbours(ic, radius, first, last, out);
  else cell_neighbours(ic, radius, first, last, out);

  // The defined order is the selection sort's; long lists (overlapping atoms)
  // replay it in O(n log n).
  const std::size_t n = out.inei.size();
  if (n < 2) return;
  auto& buffers = out.sort_buffers;
  selection_sort_order(out.d, buffers.order);
  auto permute = [&](auto& values, auto& sorted) {
    sorted.resize(n);
    for (std::size_t k = 0; k < n; ++k) sorted[k] = values[buffers.order[k]];
    values.swap(sorted);
  };
  permute(out.inei, buffers.inei);
  permute(out.d, buffers.d);
  permute(out.coords, buffers.coords);
  permute(out.shifts, buffers.shifts);
}

void Grid::cell_neighbours(int ic, double radius, int first, int last, NeighbourList& out) const {
  const double ng = std::floor(radius / cell_width) + 1.0;
  std::array<std::array<int, grid_size>, 3> cells;
  std::array<int, 3> ncell;
  for (int k = 0; k < 3; ++k) ncell[k] = axis_cells(grid_co[ic][k], ng, cells[k]);

  const double cx = centres(ic, 0), cy = centres(ic, 1), cz = centres(ic, 2);
  const double reach2 = radius * radius * (1.0 + 1e-11);
  const double* G = metric.data();  // symmetric, so storage order does not matter
  for (int a = 0; a < ncell[0]; ++a) {
    for (int b = 0; b < ncell[1]; ++b) {
      const int base = linear(cells[0][a], cells[1][b], 1);
      for (int c = 0; c < ncell[2]; ++c) {
        const int k = base + cells[2][c] - 1;
        int slot = cell_start_[k];
        const int end = cell_start_[k + 1];
        if (cells_ascending_)
          slot = static_cast<int>(std::lower_bound(cell_atoms_.begin() + slot, cell_atoms_.begin() + end, first) -
                                  cell_atoms_.begin());
        for (; slot < end; ++slot) {
          const int j = cell_atoms_[slot];
          if (j < first || j > last || j == ic) {
            if (cells_ascending_ && j > last) break;
            continue;
          }
          double x[3];
          Shift s;
          const auto& cj = cell_centres_[slot];
          const double diff[3] = {cj[0] - cx, cj[1] - cy, cj[2] - cz};
          for (int q = 0; q < 3; ++q) x[q] = wrap_normalised(diff[q], s[q]);
          if (truncated && std::abs(x[0]) + std::abs(x[1]) + std::abs(x[2]) > 1.5) {
            x[0] -= sign(1.0, x[0]);
            x[1] -= sign(1.0, x[1]);
            x[2] -= sign(1.0, x[2]);
          }
          const double t0 = x[0] * G[0] + x[1] * G[1] + x[2] * G[2];
          const double t1 = x[0] * G[3] + x[1] * G[4] + x[2] * G[5];
          const double t2 = x[0] * G[6] + x[1] * G[7] + x[2] * G[8];
          const double sum = t0 * x[0] + t1 * x[1] + t2 * x[2];
          // Clearly out of reach: skip the square root (the margin covers rounding).
          if (sum > reach2) continue;
          const double dist = std::sqrt(sum);
          if (dist <= radius) {
            out.inei.push_back(j);
            out.d.push_back(dist);
            out.coords.emplace_back(x[0], x[1], x[2]);
            out.shifts.push_back(s);
          }
        }
      }
    }
  }
}

// Beyond half the cell width several images are in range: all atoms of the
// range are visited (only small cells get here) and every image kept.
void Grid::image_neighbours(int ic, double radius, int first, int last, NeighbourList& out) const {
  const double* G = metric.data();
  const int from = std::max(first, 0), to = std::min(last, nmol - 1);
  for (int j = from; j <= to; ++j) {
    double x0[3];
    Shift s;
    for (int q = 0; q < 3; ++q) x0[q] = wrap_normalised(centres(j, q) - centres(ic, q), s[q]);
    for_each_image(x0, G, image_reach_, radius, [&](const double* x, double dist, const std::array<int, 3>& n) {
      const Shift shift{s[0] + n[0], s[1] + n[1], s[2] + n[2]};
      if (j == ic && shift == Shift{0, 0, 0}) return;
      out.inei.push_back(j);
      out.d.push_back(dist);
      out.coords.emplace_back(x[0], x[1], x[2]);
      out.shifts.push_back(shift);
    });
  }
}

void Grid::neighbours(int ic, double radius, int first, int last) {
  neighbours(ic, radius, first, last, scratch_);
  // Swap instead of copy: the old buffers are reused by the next call.
  std::swap(inei, scratch_.inei);
  std::swap(d, scratch_.d);
  std::swap(coords, scratch_.coords);
  std::swap(shifts, scratch_.shifts);
}

void Grid::update_grid(int atom, double old_x, double old_y, double old_z, double new_x, double new_y,
                       double new_z) {
  const int from = linear(axis_index(old_x), axis_index(old_y), axis_index(old_z));
  int* begin = cell_atoms_.data();
  int* found = (atom >= 0 && atom < nmol) ? std::find(begin + cell_start_[from], begin + cell_start_[from + 1], atom)
                                          : begin + cell_start_[from + 1];
  const int pos = static_cast<int>(found - begin);
  if (found == begin + cell_start_[from + 1]) {
    util::messages::print_text(fmt::format("Not found {} in grid : Grid.update_grid", atom));
    throw KeyError(fmt::format("Not found {} in grid : Grid.update_grid", atom));
  }
  for (double v : {new_x, new_y, new_z})
    if (!std::isfinite(v) || std::abs(v) > max_normalised)
      throw ValueError(fmt::format("Atom {} moved to an unusable normalised position.", atom));
  const std::array<int, 3> to_co{axis_index(new_x), axis_index(new_y), axis_index(new_z)};
  const int to = linear(to_co[0], to_co[1], to_co[2]);
  // Remove from the old cell and append at the end of the new one, shifting the
  // cells in between by one slot.
  auto* xyz = cell_centres_.data();
  int slot = 0;
  if (from <= to) {
    slot = cell_start_[to + 1] - 1;
    std::rotate(begin + pos, begin + pos + 1, begin + slot + 1);
    std::rotate(xyz + pos, xyz + pos + 1, xyz + slot + 1);
    for (int k = from + 1; k <= to; ++k) --cell_start_[k];
  } else {
    slot = cell_start_[to + 1];
    std::rotate(begin + slot, begin + pos, begin + pos + 1);
    std::rotate(xyz + slot, xyz + pos, xyz + pos + 1);
    for (int k = to + 1; k <= from; ++k) ++cell_start_[k];
  }
  cell_centres_[slot] = {new_x, new_y, new_z};
  cells_ascending_ = false;
  grid_co[atom] = to_co;
  centres(atom, 0) = new_x;
  centres(atom, 1) = new_y;
  centres(atom, 2) = new_z;
}

}  // namespace vitrel::core
