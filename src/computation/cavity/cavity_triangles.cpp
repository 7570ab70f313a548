#include "computation/cavity/cavity_triangles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/marching_cubes_cases.hpp"
#include "computation/cavity/sphere_field.hpp"
#include "computation/cavity/union_find.hpp"

namespace vitrel::cavity {

namespace {

using Run = ObjectRuns::Run;

bool runs_touch(const Run& a, const Run& b) { return a.object == b.object && b.z0 <= a.z1 + 1 && a.z0 <= b.z1 + 1; }

GridBox bounding(const GridBox& a, const GridBox& b) {
  GridPoint lo, hi;
  const GridPoint la = a.last(), lb = b.last();
  for (int k = 0; k < 3; ++k) lo[k] = std::min(a.origin[k], b.origin[k]), hi[k] = std::max(la[k], lb[k]);
  return {lo, hi - lo + GridPoint{1, 1, 1}};
}

// Boxes that come closer than `gap` points on every axis.
bool near(const GridBox& a, const GridBox& b, int gap) {
  for (int k = 0; k < 3; ++k)
    if (a.origin[k] > b.last()[k] + gap || b.origin[k] > a.last()[k] + gap) return false;
  return true;
}

}  // namespace

template <typename M>
ObjectRuns find_object_runs(const Grid3<M>& grid, std::span<const int> object_of_mark, std::size_t objects,
                            util::Progress& progress) {
  const GridDims d = grid.dims();
  const auto object_at = [&](std::int32_t v) {
    if (v >= 0) return -1;
    const auto mark = static_cast<std::size_t>(-static_cast<std::int64_t>(v) - 1);
    return mark < object_of_mark.size() ? object_of_mark[mark] : -1;
  };
  // Runs per x plane, then in (x, y, z) order.
  std::vector<std::vector<Run>> planes(static_cast<std::size_t>(d[0]));
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    for (int x = r.begin(); x != r.end(); ++x) {
      auto& out = planes[static_cast<std::size_t>(x)];
      for (int y = 0; y < d[1]; ++y) {
        const M* row = grid.row(x, y);
        for (int z = 0; z < d[2];) {
          const int object = object_at(row[z]);
          if (object < 0) {
            ++z;
            continue;
          }
          int end = z;
          while (end + 1 < d[2] && object_at(row[end + 1]) == object) ++end;
          out.push_back({x, y, z, end, object});
          z = end + 1;
        }
      }
    }
  });
  // Planes are joined and rows indexed plane by plane on all threads: at
  // high resolution a cavity spanning the cell has tens of millions of runs.
  std::vector<std::size_t> plane_start(planes.size() + 1, 0);
  for (std::size_t x = 0; x < planes.size(); ++x) plane_start[x + 1] = plane_start[x] + planes[x].size();
  std::vector<Run> runs(plane_start.back());
  const std::size_t rows = static_cast<std::size_t>(d[0]) * static_cast<std::size_t>(d[1]);
  std::vector<std::int64_t> row_start(rows + 1);
  row_start[0] = 0;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    for (int x = r.begin(); x != r.end(); ++x) {
      auto& plane = planes[static_cast<std::size_t>(x)];
      const std::size_t first = plane_start[static_cast<std::size_t>(x)];
      std::copy(plane.begin(), plane.end(), runs.begin() + static_cast<std::ptrdiff_t>(first));
      // row_start[row + 1]: the runs of every row up to and including row.
      std::size_t next = first, k = 0;
      for (int y = 0; y < d[1]; ++y) {
        while (k < plane.size() && plane[k].y == y) ++k, ++next;
        row_start[static_cast<std::size_t>(x) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(y) + 1] =
            static_cast<std::int64_t>(next);
      }
      std::vector<Run>().swap(plane);
    }
  });

  // Runs of one object in 26-neighbouring rows that overlap or meet in z are
  // one piece; the rows before this one in (x, y) order suffice.
  ConcurrentUnionFind pieces(runs.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, runs.size(), 1024), [&](const tbb::blocked_range<std::size_t>& r) {
        progress.check_stop();
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          const Run& run = runs[i];
          const int neighbours[4][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
          for (const auto& n : neighbours) {
            const int x = run.x + n[0], y = run.y + n[1];
            if (x < 0 || y < 0 || y >= d[1]) continue;
            const std::size_t row =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(y);
            // Runs of a row are disjoint and sorted: the first that can reach run.z0.
            auto it = std::lower_bound(runs.begin() + row_start[row], runs.begin() + row_start[row + 1], run.z0 - 1,
                                       [](const Run& a, int z) { return a.z1 < z; });
            for (; it != runs.begin() + row_start[row + 1] && it->z0 <= run.z1 + 1; ++it)
              if (runs_touch(run, *it)) pieces.unite(static_cast<int>(i), static_cast<int>(it - runs.begin()));
          }
        }
      });
  const std::vector<int> root = pieces.roots();
  std::vector<int> piece_of_root(runs.size(), -1);
  std::vector<GridBox> piece_box;
  std::vector<int> piece_object;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const GridBox box{{run.x, run.y, run.z0}, {1, 1, run.z1 - run.z0 + 1}};
    int& piece = piece_of_root[static_cast<std::size_t>(root[i])];
    if (piece < 0) {
      piece = static_cast<int>(piece_box.size());
      piece_box.push_back(box);
      piece_object.push_back(run.object);
    } else {
      piece_box[static_cast<std::size_t>(piece)] = bounding(piece_box[static_cast<std::size_t>(piece)], box);
    }
  }

  // Pieces of one object whose boxes come within two points are meshed together.
  ObjectRuns result;
  result.dims = d;
  result.regions.resize(objects);
  for (std::size_t p = 0; p < piece_box.size(); ++p)
    if (piece_object[p] >= 0 && static_cast<std::size_t>(piece_object[p]) < objects)
      result.regions[static_cast<std::size_t>(piece_object[p])].push_back(piece_box[p]);
  for (auto& boxes : result.regions) {
    bool joined = true;
    while (joined) {
      joined = false;
      for (std::size_t a = 0; a < boxes.size() && !joined; ++a)
        for (std::size_t b = a + 1; b < boxes.size(); ++b)
          if (near(boxes[a], boxes[b], 2)) {
            boxes[a] = bounding(boxes[a], boxes[b]);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
            joined = true;
            break;
          }
    }
  }
  result.runs = std::move(runs);
  result.row_start = std::move(row_start);
  return result;
}

template ObjectRuns find_object_runs(const Grid3<std::int32_t>&, std::span<const int>, std::size_t, util::Progress&);
template ObjectRuns find_object_runs(const Grid3<std::int16_t>&, std::span<const int>, std::size_t, util::Progress&);

namespace {

// Marching cubes over one region: the block-count field on the dual points
// lo - 2 .. hi + 1 (the outer layer is zero, which closes the surface).
// An object's regions are marched twice: first counting the triangles of each
// stretch of cube planes, then writing them straight into their place in the
// final mesh, which is laid out once and never copied.
template <typename T>
struct RegionField {
  GridPoint lo;
  // Field index 0 lies at grid coordinate lo - shift: 1.5 for the block
  // counts (dual points), 1 for values at the grid points themselves.
  double shift = 1.5;
  int fx = 0, fy = 0, fz = 0;
  std::unique_ptr<T[], FreeDeleter> field;
  // Per field row: whether all its values lie below, or all at or above, the
  // isolevel; a row of cubes between four such rows has no surface. Rows of
  // the outer layer are zero: all out.
  std::vector<unsigned char> row_kind;  // 1: all out, 2: all in, 0: mixed
  bool large = false;

  int cubes() const { return fx - 1; }
  // Stretches of cube planes marched as one (in parallel when large).
  static constexpr int slab = 8;
  int stretches() const { return large ? (cubes() + slab - 1) / slab : 1; }
  std::pair<int, int> stretch(int n) const {
    return large ? std::pair{n * slab, std::min(cubes(), (n + 1) * slab)} : std::pair{0, cubes()};
  }
};

// Membership of the grid points lo - 1 .. hi + 1 of a region (size + 2 per axis).
// Not initialised: the fills zero each row on the thread that writes it, so a
// large region's buffer is neither zeroed nor first touched by one thread.
using Membership = std::unique_ptr<unsigned char[], FreeDeleter>;

void membership_from_grid(const Grid3<std::int32_t>& grid, std::span<const int> marks, const GridBox& region,
                          Membership& member) {
  const GridPoint lo = region.origin;
  const GridDims gd = grid.dims();
  const int mx = region.size.x + 2, my = region.size.y + 2, mz = region.size.z + 2;
  tbb::parallel_for(tbb::blocked_range<int>(0, mx, 8), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i != r.end(); ++i)
      for (int j = 0; j < my; ++j) {
        const int x = lo.x - 1 + i, y = lo.y - 1 + j;
        unsigned char* out = &member[(static_cast<std::size_t>(i) * my + j) * mz];
        std::fill_n(out, mz, 0);
        if (x < 0 || y < 0 || x >= gd[0] || y >= gd[1]) continue;
        const std::int32_t* row = grid.row(x, y);
        for (int k = 0; k < mz; ++k) {
          const int z = lo.z - 1 + k;
          if (z < 0 || z >= gd[2] || row[z] >= 0) continue;
          const int mark = -row[z] - 1;
          if (marks.size() == 1 ? mark == marks.front() : std::binary_search(marks.begin(), marks.end(), mark))
            out[k] = 1;
        }
      }
  });
}

void membership_from_runs(const ObjectRuns& runs, int object, const GridBox& region, Membership& member) {
  const GridPoint lo = region.origin;
  const GridDims gd = runs.dims;
  const int mx = region.size.x + 2, my = region.size.y + 2, mz = region.size.z + 2;
  tbb::parallel_for(tbb::blocked_range<int>(0, mx, 8), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i != r.end(); ++i)
      for (int j = 0; j < my; ++j) {
        const int x = lo.x - 1 + i, y = lo.y - 1 + j;
        unsigned char* out = &member[(static_cast<std::size_t>(i) * my + j) * mz];
        std::fill_n(out, mz, 0);
        if (x < 0 || y < 0 || x >= gd[0] || y >= gd[1]) continue;
        const std::size_t row =
            static_cast<std::size_t>(x) * static_cast<std::size_t>(gd[1]) + static_cast<std::size_t>(y);
        for (auto r = runs.row_start[row]; r < runs.row_start[row + 1]; ++r) {
          const ObjectRuns::Run& run = runs.runs[static_cast<std::size_t>(r)];
          if (run.object != object) continue;
          const int from = std::max(run.z0, lo.z - 1), to = std::min(run.z1, lo.z + region.size.z);
          for (int z = from; z <= to; ++z) out[z - (lo.z - 1)] = 1;
        }
      }
  });
}

template <typename Fill>
RegionField<unsigned char> region_field(const GridBox& region, Fill&& fill, double isolevel) {
  RegionField<unsigned char> f;
  f.lo = region.origin;
  const int mx = region.size.x + 2, my = region.size.y + 2, mz = region.size.z + 2;
  Membership member(static_cast<unsigned char*>(allocate_large(static_cast<std::size_t>(mx) * my * mz)));
  fill(member);
  const auto member_at = [&](int i, int j, int k) -> unsigned char& {
    return member[(static_cast<std::size_t>(i) * my + j) * mz + k];
  };
  // Dual point c (covering grid points c .. c + 1) at index c - (lo - 2).
  const int fx = f.fx = region.size.x + 3, fy = f.fy = region.size.y + 3, fz = f.fz = region.size.z + 3;
  // Only the outer layer of the field is zeroed here: the rest is written below.
  const std::size_t plane = static_cast<std::size_t>(fy) * fz;
  f.field.reset(static_cast<unsigned char*>(allocate_large(static_cast<std::size_t>(fx) * plane)));
  unsigned char* field = f.field.get();
  std::fill_n(field, plane, 0);
  std::fill_n(field + static_cast<std::size_t>(fx - 1) * plane, plane, 0);
  f.row_kind.assign(static_cast<std::size_t>(fx) * fy, 1);
  // Dual index i covers membership indices i - 1 and i: the four rows of a
  // 2 x 2 block are summed along z once, then neighbouring z pairs.
  const unsigned char cap = isolevel <= 1 ? 1 : 8;
  f.large = region.volume() >= (std::int64_t{1} << 18);
  const int grain = f.large ? 4 : fx;
  tbb::parallel_for(tbb::blocked_range<int>(1, std::max(1, fx - 1), grain), [&](const tbb::blocked_range<int>& r) {
    std::vector<unsigned char> pair(static_cast<std::size_t>(mz));
    for (int i = r.begin(); i != r.end(); ++i) {
      std::fill_n(&field[static_cast<std::size_t>(i) * plane], fz, 0);
      std::fill_n(&field[static_cast<std::size_t>(i) * plane + static_cast<std::size_t>(fy - 1) * fz], fz, 0);
      for (int j = 1; j + 1 < fy; ++j) {
        const unsigned char* r00 = &member_at(i - 1, j - 1, 0);
        const unsigned char* r01 = &member_at(i - 1, j, 0);
        const unsigned char* r10 = &member_at(i, j - 1, 0);
        const unsigned char* r11 = &member_at(i, j, 0);
        for (int k = 0; k < mz; ++k)
          pair[static_cast<std::size_t>(k)] = static_cast<unsigned char>(r00[k] + r01[k] + r10[k] + r11[k]);
        unsigned char* out = &field[(static_cast<std::size_t>(i) * fy + j) * fz];
        out[0] = out[fz - 1] = 0;
        for (int k = 1; k + 1 < fz; ++k)
          out[k] = std::min<unsigned char>(cap, static_cast<unsigned char>(pair[static_cast<std::size_t>(k) - 1] +
                                                                           pair[static_cast<std::size_t>(k)]));
        const auto [lo_it, hi_it] = std::minmax_element(out, out + fz);
        f.row_kind[static_cast<std::size_t>(i) * fy + j] = *hi_it < isolevel ? 1 : *lo_it >= isolevel ? 2 : 0;
      }
    }
  });
  return f;
}

// The field of one domain at the grid points lo - 1 .. hi + 1: the signed
// distance to the atom spheres in steps, clamped to one step and kept in
// 1/127 steps; at least 1 at the domain's points, at most -1 elsewhere, and
// -127 (a step out) beyond the cell, which cuts the domain half a step past
// its last point. Only points next to a change of membership need the
// distance: between any others no cube of the marching holds a surface.
RegionField<signed char> sphere_region_field(const GridBox& region, const ObjectRuns& runs, int object,
                                             const SphereField& spheres, const Grid3<std::int8_t>& mask) {
  RegionField<signed char> f;
  f.lo = region.origin;
  f.shift = 1.0;
  const int mx = f.fx = region.size.x + 2, my = f.fy = region.size.y + 2, mz = f.fz = region.size.z + 2;
  const std::size_t plane = static_cast<std::size_t>(my) * mz;
  Membership member(static_cast<unsigned char*>(allocate_large(static_cast<std::size_t>(mx) * plane)));
  membership_from_runs(runs, object, region, member);
  // Per point: bit 1 when a member lies in its 3 x 3 x 3 neighbourhood, bit 2
  // when a non-member does (both: next to a change), OR-ed along z, y, then
  // x; bit 4 when the point itself is a member. The membership is freed after
  // the first pass: at most two bytes per point are held at once.
  Membership near(static_cast<unsigned char*>(allocate_large(static_cast<std::size_t>(mx) * plane)));
  const bool large = region.volume() >= (std::int64_t{1} << 18);
  const int grain = large ? 4 : mx;
  tbb::parallel_for(tbb::blocked_range<int>(0, mx, grain), [&](const tbb::blocked_range<int>& r) {
    std::vector<unsigned char> row(static_cast<std::size_t>(mz));
    for (int i = r.begin(); i != r.end(); ++i) {
      unsigned char* p = &near[static_cast<std::size_t>(i) * plane];
      const unsigned char* m = &member[static_cast<std::size_t>(i) * plane];
      for (int j = 0; j < my; ++j) {
        const unsigned char* in = m + static_cast<std::size_t>(j) * mz;
        unsigned char* out = p + static_cast<std::size_t>(j) * mz;
        for (int k = 0; k < mz; ++k) {
          unsigned char v = in[k] ? 5 : 2;
          v |= k > 0 ? (in[k - 1] ? 1 : 2) : 2;
          v |= k + 1 < mz ? (in[k + 1] ? 1 : 2) : 2;
          out[k] = v;
        }
      }
    }
  });
  member.reset();
  const auto widened = [](unsigned char previous, unsigned char here, unsigned char next) {
    return static_cast<unsigned char>(((previous | here | next) & 3) | (here & 4));
  };
  tbb::parallel_for(tbb::blocked_range<int>(0, mx, grain), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i != r.end(); ++i) {
      unsigned char* p = &near[static_cast<std::size_t>(i) * plane];
      for (int k = 0; k < mz; ++k) {
        unsigned char previous = 2;
        for (int j = 0; j < my; ++j) {
          unsigned char& here = p[static_cast<std::size_t>(j) * mz + k];
          const unsigned char next = j + 1 < my ? p[static_cast<std::size_t>(j + 1) * mz + k] : 2;
          const unsigned char v = widened(previous, here, next);
          previous = here;
          here = v;
        }
      }
    }
  });
  tbb::parallel_for(tbb::blocked_range<int>(0, my, large ? 4 : my), [&](const tbb::blocked_range<int>& r) {
    for (int j = r.begin(); j != r.end(); ++j)
      for (int k = 0; k < mz; ++k) {
        unsigned char previous = 2;
        for (int i = 0; i < mx; ++i) {
          unsigned char& here = near[static_cast<std::size_t>(i) * plane + static_cast<std::size_t>(j) * mz + k];
          const unsigned char next =
              i + 1 < mx ? near[static_cast<std::size_t>(i + 1) * plane + static_cast<std::size_t>(j) * mz + k] : 2;
          const unsigned char v = widened(previous, here, next);
          previous = here;
          here = v;
        }
      }
  });
  f.field.reset(static_cast<signed char*>(allocate_large(static_cast<std::size_t>(mx) * plane)));
  f.row_kind.assign(static_cast<std::size_t>(mx) * my, 1);
  f.large = large;
  const GridDims gd = mask.dims();
  tbb::parallel_for(tbb::blocked_range<int>(0, mx, grain), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i != r.end(); ++i)
      for (int j = 0; j < my; ++j) {
        const std::size_t at = static_cast<std::size_t>(i) * plane + static_cast<std::size_t>(j) * mz;
        signed char* out = &f.field[at];
        bool any_in = false, any_out = false;
        for (int k = 0; k < mz; ++k) {
          const bool in = (near[at + k] & 4) != 0;
          signed char v = in ? 127 : -127;
          if ((near[at + k] & 3) == 3) {
            const GridPoint q{region.origin.x - 1 + i, region.origin.y - 1 + j, region.origin.z - 1 + k};
            const bool inside = q.x >= 0 && q.y >= 0 && q.z >= 0 && q.x < gd[0] && q.y < gd[1] && q.z < gd[2] &&
                                mask(q) == 0;
            if (in || inside) {
              const auto scaled = static_cast<int>(std::lround(127 * spheres.at(q)));
              v = static_cast<signed char>(in ? std::clamp(scaled, 1, 127) : std::clamp(scaled, -127, -1));
            }
          }
          out[k] = v;
          any_in = any_in || in;
          any_out = any_out || !in;
        }
        f.row_kind[static_cast<std::size_t>(i) * my + j] = any_in && any_out ? 0 : any_in ? 2 : 1;
      }
  });
  return f;
}

// What one stretch of cube planes yields: counted first, written second.
struct Stretch {
  std::size_t triangles = 0;
  double area = 0;
  double* vertices = nullptr;  // where its corners go (writing pass)
  double* normals = nullptr;   // where its normals go (writing pass)
};

// Marches the cube planes i_begin .. i_end - 1. Counting: the triangles that
// do not collapse and their area. Writing: their corners and normals, the
// same triangles in the same order.
template <bool write, typename T>
void march(const RegionField<T>& f, int i_begin, int i_end, double isolevel, const core::Vec3& step,
           const core::Vec3& offset, Stretch& out) {
  const int fx = f.fx, fy = f.fy, fz = f.fz;
  const T* field = f.field.get();
  const auto field_at = [&](int i, int j, int k) -> int {
    return field[(static_cast<std::size_t>(i) * fy + j) * fz + k];
  };
  const auto gradient = [&](int i, int j, int k) {
    const auto diff = [&](int a0, int b0, int c0, int a1, int b1, int c1, double span) {
      return (field_at(a1, b1, c1) - field_at(a0, b0, c0)) / span;
    };
    core::Vec3 g;
    g[0] = diff(std::max(0, i - 1), j, k, std::min(fx - 1, i + 1), j, k, (i > 0 && i + 1 < fx) ? 2.0 : 1.0);
    g[1] = diff(i, std::max(0, j - 1), k, i, std::min(fy - 1, j + 1), k, (j > 0 && j + 1 < fy) ? 2.0 : 1.0);
    g[2] = diff(i, j, std::max(0, k - 1), i, j, std::min(fz - 1, k + 1), (k > 0 && k + 1 < fz) ? 2.0 : 1.0);
    return core::Vec3(g[0] / step[0], g[1] / step[1], g[2] / step[2]);
  };
  // Field values are whole numbers: at or above the isolevel means at least its ceiling.
  const int inside = static_cast<int>(std::ceil(isolevel));
  const GridPoint lo = f.lo;
  const double shift = f.shift;
  const core::Vec3 base =
      offset + core::Vec3((lo.x - shift) * step[0], (lo.y - shift) * step[1], (lo.z - shift) * step[2]);
  double* out_vertex = out.vertices;
  double* out_normal = out.normals;
  for (int i = i_begin; i < i_end; ++i)
    for (int j = 0; j + 1 < fy; ++j) {
      const auto kind = [&](int a, int b) { return f.row_kind[static_cast<std::size_t>(a) * fy + b]; };
      const int k00 = kind(i, j), k01 = kind(i, j + 1), k10 = kind(i + 1, j), k11 = kind(i + 1, j + 1);
      if (k00 != 0 && k00 == k01 && k00 == k10 && k00 == k11) continue;
      // Corners 0-3 lie in the z layer k, corners 4-7 in layer k + 1 in the
      // same order: each layer's four inside bits are found once and serve
      // two cubes.
      const T* layer[4] = {&field[(static_cast<std::size_t>(i) * fy + j) * fz],
                                       &field[(static_cast<std::size_t>(i + 1) * fy + j) * fz],
                                       &field[(static_cast<std::size_t>(i + 1) * fy + j + 1) * fz],
                                       &field[(static_cast<std::size_t>(i) * fy + j + 1) * fz]};
      const auto bits = [&](int k) {
        return (layer[0][k] >= inside ? 1 : 0) | (layer[1][k] >= inside ? 2 : 0) | (layer[2][k] >= inside ? 4 : 0) |
               (layer[3][k] >= inside ? 8 : 0);
      };
      int lower = bits(0);
      for (int k = 0; k + 1 < fz; ++k) {
        const int upper = bits(k + 1);
        const int index = lower | upper << 4;
        lower = upper;
        if (index == 0 || index == 255) continue;
        std::array<int, 8> value;
        for (int c = 0; c < 8; ++c)
          value[static_cast<std::size_t>(c)] = field_at(i + corner_offsets[static_cast<std::size_t>(c)][0],
                                                        j + corner_offsets[static_cast<std::size_t>(c)][1],
                                                        k + corner_offsets[static_cast<std::size_t>(c)][2]);
        std::array<core::Vec3, 12> point, normal;
        std::array<bool, 12> done{};
        const int* edges = marching_cubes_case(index);
        for (int e = 0; edges[e] >= 0; e += 3) {
          core::Vec3 corner[3], corner_normal[3];
          for (int v = 0; v < 3; ++v) {
            const auto edge = static_cast<std::size_t>(edges[e + v]);
            if (!done[edge]) {
              const auto& c0 = corner_offsets[static_cast<std::size_t>(cube_edges[edge][0])];
              const auto& c1 = corner_offsets[static_cast<std::size_t>(cube_edges[edge][1])];
              const double f0 = value[static_cast<std::size_t>(cube_edges[edge][0])];
              const double f1 = value[static_cast<std::size_t>(cube_edges[edge][1])];
              const double t = (isolevel - f0) / (f1 - f0);
              const core::Vec3 p0(i + c0[0], j + c0[1], k + c0[2]), p1(i + c1[0], j + c1[1], k + c1[2]);
              const core::Vec3 p = p0 + t * (p1 - p0);
              point[edge] = base + core::Vec3(p[0] * step[0], p[1] * step[1], p[2] * step[2]);
              if constexpr (write) {
                const core::Vec3 g0 = gradient(i + c0[0], j + c0[1], k + c0[2]);
                const core::Vec3 g1 = gradient(i + c1[0], j + c1[1], k + c1[2]);
                // The field grows inwards: the outward normal is minus its gradient.
                const core::Vec3 g = -(g0 + t * (g1 - g0));
                const double length = g.norm();
                normal[edge] = length > 0 ? core::Vec3(g / length) : core::Vec3::Zero();
              }
              done[edge] = true;
            }
            corner[v] = point[edge];
            corner_normal[v] = normal[edge];
          }
          const core::Vec3 cross = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
          // Where the field equals the isolevel at a corner, triangles collapse.
          if (cross.norm() == 0) continue;
          if constexpr (!write) {
            out.area += 0.5 * cross.norm();
            ++out.triangles;
          } else {
            for (int v = 0; v < 3; ++v) {
              // A degenerate gradient (flat field) takes the face normal.
              core::Vec3 n = corner_normal[v];
              if (n.isZero()) n = cross.normalized();
              for (int a = 0; a < 3; ++a) {
                *out_vertex++ = corner[v][a];
                *out_normal++ = n[a];
              }
            }
          }
        }
      }
    }
}

// Runs `body(stretch index)` over the stretches of a region, in parallel when large.
template <typename Field, typename Body>
void for_each_stretch(const Field& f, Body&& body, util::Progress& progress) {
  if (!f.large) return body(0);
  tbb::parallel_for(0, f.stretches(), [&](int n) {
    progress.check_stop();
    body(n);
  });
}

// `make_field(region)` gives the region's field (a RegionField).
template <typename MakeField>
Mesh mesh_regions(std::span<const GridBox> regions, MakeField&& make_field, double isolevel, const core::Vec3& step,
                  const core::Vec3& offset, util::Progress& progress) {
  using Field = decltype(make_field(std::declval<const GridBox&>()));
  std::vector<Field> fields;
  std::vector<std::vector<Stretch>> stretches;
  fields.reserve(regions.size());
  stretches.reserve(regions.size());
  for (const GridBox& region : regions) {
    fields.push_back(make_field(region));
    const Field& f = fields.back();
    auto& counted = stretches.emplace_back(static_cast<std::size_t>(f.stretches()));
    for_each_stretch(
        f,
        [&](int n) {
          const auto [begin, end] = f.stretch(n);
          march<false>(f, begin, end, isolevel, step, offset, counted[static_cast<std::size_t>(n)]);
        },
        progress);
  }
  // Laid out once: all corners, then all normals, stretch after stretch.
  std::size_t total = 0;
  Mesh mesh;
  for (const auto& list : stretches)
    for (const Stretch& s : list) total += s.triangles, mesh.area += s.area;
  const std::size_t values = 18 * total;
  mesh.values.reserve(values);
  advise_huge_pages(mesh.values.data(), values * sizeof(double));
  populate(mesh.values.data(), values * sizeof(double));
  mesh.values.resize(values);
  double* vertices = mesh.values.data();
  double* normals = vertices + 9 * total;
  for (auto& list : stretches)
    for (Stretch& s : list) {
      s.vertices = vertices, s.normals = normals;
      vertices += 9 * s.triangles, normals += 9 * s.triangles;
    }
  for (std::size_t r = 0; r < fields.size(); ++r) {
    const Field& f = fields[r];
    for_each_stretch(
        f,
        [&](int n) {
          const auto [begin, end] = f.stretch(n);
          march<true>(f, begin, end, isolevel, step, offset, stretches[r][static_cast<std::size_t>(n)]);
        },
        progress);
    fields[r] = Field();  // freed as soon as its triangles are written
  }
  return mesh;
}

}  // namespace

Mesh cavity_triangles(const Grid3<std::int32_t>& grid, std::span<const int> marks, std::span<const GridBox> regions,
                      double isolevel, const core::Vec3& step, const core::Vec3& offset, util::Progress& progress) {
  return mesh_regions(
      regions,
      [&](const GridBox& region) {
        return region_field(
            region, [&](Membership& member) { membership_from_grid(grid, marks, region, member); }, isolevel);
      },
      isolevel, step, offset, progress);
}

Mesh domain_triangles(const ObjectRuns& runs, int object, const SphereField& spheres, const Grid3<std::int8_t>& mask,
                      const core::Vec3& step, const core::Vec3& offset, util::Progress& progress) {
  return mesh_regions(
      runs.regions[static_cast<std::size_t>(object)],
      [&](const GridBox& region) { return sphere_region_field(region, runs, object, spheres, mask); }, 0.0, step,
      offset, progress);
}

Mesh object_triangles(const ObjectRuns& runs, int object, double isolevel, const core::Vec3& step,
                      const core::Vec3& offset, util::Progress& progress) {
  return mesh_regions(
      runs.regions[static_cast<std::size_t>(object)],
      [&](const GridBox& region) {
        return region_field(
            region, [&](Membership& member) { membership_from_runs(runs, object, region, member); }, isolevel);
      },
      isolevel, step, offset, progress);
}

}  // namespace vitrel::cavity
