/*
 * Replaces each grid line in place by the lower envelope of the parabolas standing on its finite
 * values. The passes run along z, then y, then x, and each takes the values left by the one before
 * as its parabola heights, so a pass must finish before the next starts.
 */
#include "computation/cavity/distance_transform.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vitrel::cavity {

namespace {

// One line: f (stride `stride`, n values) becomes min_q (p - q)^2 + f(q).
struct LineTransform {
  std::vector<int> v;     // positions of the parabolas of the envelope
  std::vector<double> z;  // boundaries between them
  std::vector<std::uint32_t> f;

  void run(std::uint32_t* line, std::size_t stride, int n, std::uint32_t cap) {
    f.resize(static_cast<std::size_t>(n));
    v.resize(static_cast<std::size_t>(n));
    z.resize(static_cast<std::size_t>(n) + 1);
    bool any = false;
    for (int q = 0; q < n; ++q) {
      f[static_cast<std::size_t>(q)] = line[static_cast<std::size_t>(q) * stride];
      any = any || f[static_cast<std::size_t>(q)] != distance_infinite;
    }
    // Without a finite value there is no parabola to read from, and the line is already infinite
    // throughout.
    if (!any) return;
    int k = -1;
    // Parabolas at p < q cross at (key(q) - key(p)) / (2 (q - p)): height 0 at 0 and height 5 at 2
    // give 9 / 4 = 2.25, so points 0 to 2 go to the first.
    const auto key = [&](int q) { return static_cast<double>(f[static_cast<std::size_t>(q)]) + double(q) * q; };
    for (int q = 0; q < n; ++q) {
      if (f[static_cast<std::size_t>(q)] == distance_infinite) continue;
      if (k < 0) {
        k = 0;
        v[0] = q;
        z[0] = -std::numeric_limits<double>::infinity();
        z[1] = std::numeric_limits<double>::infinity();
        continue;
      }
      double s = (key(q) - key(v[static_cast<std::size_t>(k)])) / (2.0 * (q - v[static_cast<std::size_t>(k)]));
      // A parabola whose stretch would start at or after the new crossing is hidden and dropped.
      // The minus infinity in z[0] ends the loop before k falls below 0.
      while (s <= z[static_cast<std::size_t>(k)]) {
        --k;
        s = (key(q) - key(v[static_cast<std::size_t>(k)])) / (2.0 * (q - v[static_cast<std::size_t>(k)]));
      }
      ++k;
      v[static_cast<std::size_t>(k)] = q;
      z[static_cast<std::size_t>(k)] = s;
      z[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
      while (z[static_cast<std::size_t>(k) + 1] < q) ++k;
      const int at = v[static_cast<std::size_t>(k)];
      // Summed in 64 bits and held against the cap before narrowing: with cap 10, offset 3 over
      // height 0 gives 9 and stays, over height 1 it gives 10 and becomes infinite.
      const std::uint64_t d = std::uint64_t(std::int64_t{q - at} * (q - at)) + f[static_cast<std::size_t>(at)];
      line[static_cast<std::size_t>(q) * stride] = d < cap ? static_cast<std::uint32_t>(d) : distance_infinite;
    }
  }
};

}  // namespace

void squared_distance_transform(std::span<std::uint32_t> values, const GridDims& d, std::uint32_t cap,
                                bool parallel) {
  const auto nx = static_cast<std::size_t>(d[0]), ny = static_cast<std::size_t>(d[1]),
             nz = static_cast<std::size_t>(d[2]);
  // The lines of a pass are independent: shared out in slabs, each with its own envelope.
  const auto pass = [&](std::size_t outer, const auto& slab) {
    if (!parallel) {
      LineTransform line;
      for (std::size_t o = 0; o < outer; ++o) slab(o, line);
      return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, outer), [&](const tbb::blocked_range<std::size_t>& r) {
      LineTransform line;
      for (std::size_t o = r.begin(); o != r.end(); ++o) slab(o, line);
    });
  };
  pass(nx, [&](std::size_t x, LineTransform& line) {
    for (std::size_t y = 0; y < ny; ++y) line.run(values.data() + (x * ny + y) * nz, 1, d[2], cap);
  });
  pass(nx, [&](std::size_t x, LineTransform& line) {
    for (std::size_t z = 0; z < nz; ++z) line.run(values.data() + x * ny * nz + z, nz, d[1], cap);
  });
  // Lines along x cross every x slab, so this pass is shared out by y instead.
  pass(ny, [&](std::size_t y, LineTransform& line) {
    for (std::size_t z = 0; z < nz; ++z) line.run(values.data() + y * nz + z, ny * nz, d[0], cap);
  });
}

}  // namespace vitrel::cavity
