// Fuzz target: the discretization cache on a valid HDF5 file with hostile
// grids. The input picks the cell (cubic or orthorhombic), the resolution, and
// the stored dataset under the key the lookup asks for: its shape (often the
// right one, so the values are reached), element type and values. The grid
// the cache hands back is then used as the cavity calculation uses it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "computation/cavity/discretization_cache.hpp"
#include "core/cell.hpp"
#include "core/hdf5.hpp"
#include "fuzz_support.hpp"

namespace {

namespace core = vitrel::core;
namespace cavity = vitrel::cavity;
using vitrel::fuzz::expect_errors;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

void write_cache(const std::filesystem::path& path, Bytes& in, const std::string& key, const cavity::GridDims& dims) {
  auto file = core::h5::File::create(path);
  const std::uint8_t layout = in.next();
  if (layout & 1) return;  // no group at all
  auto group = file.root().create_group("discretizations");
  std::vector<hsize_t> shape = {static_cast<hsize_t>(dims[0]), static_cast<hsize_t>(dims[1]),
                                static_cast<hsize_t>(dims[2])};
  if (layout & 2) shape[in.next() % 3] += in.next() % 3;  // off by a little
  if (layout & 4) shape.resize(in.next() % 4);            // another rank
  std::size_t count = 1;
  for (const auto d : shape) count *= d;
  std::vector<std::int64_t> values(count);
  const std::uint8_t fill = in.next();
  for (std::size_t i = 0; i < count; ++i) {
    // Mostly valid values (0 ... -26), some outside, some from the input.
    const std::uint8_t b = in.next();
    values[i] = b == 0 ? -static_cast<std::int64_t>(fill % 27) : (b < 200 ? -(b % 27) : static_cast<std::int8_t>(b));
  }
  const std::string name = (layout & 8) ? key + " " : key;
  if (layout & 16) {
    std::vector<double> floats(values.begin(), values.end());
    group.write(name, std::span<const double>(floats), shape);
  } else if (layout & 32) {
    group.write(name, std::vector<std::string>(count, "-1"), shape);
  } else {
    group.write(name, std::span<const std::int64_t>(values), shape, (layout & 64) != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::clear_scratch();
  const vitrel::fuzz::ResourceGuard guard;
  {
    Bytes in{data, size};
    const std::uint8_t choice = in.next();
    const int d_max = 8 + 2 * (in.next() % 9);  // 8 ... 24: small grids, quick kernels
    const auto cell = core::Volume::fromstring(choice & 1 ? "ORT 5.0 6.0 4.5" : "CUB 5.0");
    if (!cell) return 0;
    const auto path = vitrel::fuzz::scratch_dir() / "discretization_cache.hdf5";
    const std::string key = cavity::DiscretizationCache::key(*cell, d_max);
    expect_errors([&] { write_cache(path, in, key, cavity::Discretization::grid_dims(*cell, d_max)); });
    expect_errors([&] {
      cavity::DiscretizationCache cache(path);
      std::shared_ptr<const cavity::Discretization> grid;
      {
        const auto held = cache.lock();
        grid = cache.get_discretization(cell, d_max);
      }
      // Every point leads to a representative holding 0, as the domain search relies on.
      const auto d = grid->d;
      for (int i = 0; i < d[0]; i += 3)
        for (int j = 0; j < d[1]; j += 3)
          for (int k = 0; k < d[2]; k += 3) {
            const auto p = grid->get_equivalent_point_in_volume({i, j, k});
            if (grid->grid(p[0], p[1], p[2]) != 0) __builtin_trap();
          }
    });
  }
  guard.check();
  return 0;
}
