#include "computation/cavity/discretization_cache.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/file_lock.hpp"
#include "core/file_vetting.hpp"
#include "core/results_update.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"

namespace vitrel::cavity {

namespace {

constexpr const char* group_name = "discretizations";
// A grid is written under this name and renamed to its key once complete, so
// an interrupted write never leaves a partial grid under a key.
constexpr const char* unfinished_name = "unfinished";

void warn(const std::string& text) { util::get_logger("core.calculation").warn(text); }

using core::h5::Handle;

// The invariants the domain search relies on, which a grid that only holds
// values in range can still break: the vector stored at a point leads to a
// representative (value 0) inside the grid, and no representative reaches
// another by one combined vector. A grid that breaks them would make the
// search read outside the grid or count one region twice.
bool holds_invariants(const Discretization& discretization) {
  const auto& grid = discretization.grid;
  const auto d = discretization.d;
  const auto& vectors = discretization.combined_translation_vectors;
  const auto inside = [&](GridPoint q) { return q.x >= 0 && q.y >= 0 && q.z >= 0 && q.x < d[0] && q.y < d[1] && q.z < d[2]; };
  std::atomic<bool> sound{true};
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& slab) {
    for (int x = slab.begin(); x != slab.end() && sound; ++x)
      for (int y = 0; y < d[1]; ++y)
        for (int z = 0; z < d[2]; ++z) {
          const GridPoint p{x, y, z};
          const int value = grid(x, y, z);
          if (value < 0) {
            const GridPoint q = p + vectors[static_cast<std::size_t>(-value - 1)];
            if (!inside(q) || grid(q.x, q.y, q.z) != 0) sound = false;
          } else {
            for (const auto& vector : vectors) {
              const GridPoint q = p + vector;
              if (inside(q) && grid(q.x, q.y, q.z) == 0) sound = false;
            }
          }
        }
  });
  return sound;
}

}  // namespace

DiscretizationCache::DiscretizationCache(std::filesystem::path file) : path_(std::move(file)) {}

// The resolution goes in as given, while Discretization makes it even, so an odd value and the
// even one it turns into get separate datasets with equal grids.
std::string DiscretizationCache::key(const core::CellInfo& volume, int d_max) {
  return fmt::format("{} d_max={}", volume.description(), d_max);
}

DiscretizationCache::Lock DiscretizationCache::lock() {
  unlock();
  const auto open = [this] {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path_, ec);
    // Read by a child first: a damaged file must not crash this process.
    if (exists) core::vet_before_reading(path_, core::VettedKind::DiscretizationCache);
    auto file = exists ? core::h5::File::open(path_, core::h5::File::Mode::ReadWrite) : core::h5::File::create(path_);
    auto& root = file.root();
    if (!root.has_group(group_name)) root.create_group(group_name);
    auto group = root.open_group(group_name);
    group.remove(unfinished_name);
    file_ = std::move(file);
  };
  try {
    open();
  } catch (const std::exception& e) {
    file_.reset();
    // Held open by another process, or a missing directory or permission: the
    // lookups compute without the cache. A file nobody holds that does not
    // open is damaged (a write that ran out of space leaves such a stub) and
    // would keep the cache unused for good: it is kept aside (renamed, never
    // copied) and a new one started.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec) || core::locked_by_another_opener(path_)) return Lock(*this);
    // Whoever held it may have closed it just now: damaged only when it fails
    // again with nobody holding it.
    try {
      open();
      return Lock(*this);
    } catch (const std::exception&) {
      file_.reset();
      if (core::locked_by_another_opener(path_)) return Lock(*this);
    }
    try {
      const auto kept = core::free_name_for(path_, "damaged");
      std::filesystem::rename(path_, kept);
      warn(fmt::format("The discretization cache {} is damaged ({}); it was kept as {} and a new one was started.",
                       path_.string(), e.what(), kept.string()));
      open();
    } catch (const std::exception&) {
      file_.reset();
    }
  }
  return Lock(*this);
}

void DiscretizationCache::unlock() {
  if (!file_) return;
  try {
    file_->close();
    core::remember_sound_file(path_);
  } catch (const std::exception&) {
  }
  file_.reset();
}

// Needs an open file: file_ is dereferenced without a test, which get_discretization makes
// beforehand.
std::optional<Grid3<std::int8_t>> DiscretizationCache::load(const std::string& key, const GridDims& dims) {
  try {
    auto group = file_->root().open_group(group_name);
    if (!group.has_dataset(key)) return std::nullopt;
    // Shape and element type are checked before anything is allocated.
    const auto stored = group.dims(key);
    const bool fits = stored.size() == 3 && stored[0] == static_cast<hsize_t>(dims[0]) &&
                      stored[1] == static_cast<hsize_t>(dims[1]) && stored[2] == static_cast<hsize_t>(dims[2]) &&
                      group.kind(key) == core::h5::ElementKind::Integer;
    if (!fits) {
      warn(fmt::format("The cached discretization '{}' does not fit; it is computed again.", key));
      return std::nullopt;
    }
    Grid3<std::int8_t> grid(dims);
    // HDF5 converts the stored integers to 8 bits and clips what does not fit, so a stored 300
    // arrives as 127 and is caught by the range check below.
    Handle dataset(H5Dopen2(group.id(), key.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.valid() || H5Dread(dataset.id(), H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, grid.data()) < 0)
      throw core::h5::Error("HDF5: cannot read '" + key + "'");
    // Only 0 and -1 to -26 are meaningful: get_translation_vector turns a negative value v into
    // the index -v - 1 without a bounds test, so -26 reaches the last vector, 25, and -27 would
    // read past the array.
    const bool valid =
        std::all_of(grid.data(), grid.data() + grid.size(), [](std::int8_t v) { return v <= 0 && v >= -26; });
    if (!valid) {
      warn(fmt::format("The cached discretization '{}' is damaged; it is computed again.", key));
      return std::nullopt;
    }
    return grid;
  } catch (const core::h5::Error& e) {
    warn(fmt::format("The cached discretization '{}' cannot be read ({}); it is computed again.", key, e.what()));
    return std::nullopt;
  }
}

void DiscretizationCache::store(const std::string& key, const Grid3<std::int8_t>& grid) {
  try {
    auto group = file_->root().open_group(group_name);
    group.remove(unfinished_name);
    const GridDims d = grid.dims();
    const hsize_t dims[3] = {static_cast<hsize_t>(d[0]), static_cast<hsize_t>(d[1]), static_cast<hsize_t>(d[2])};
    // One chunk is a full plane of constant x. The deflate filter set below works only on a
    // chunked layout.
    const hsize_t chunk[3] = {1, dims[1], dims[2]};
    Handle space(H5Screate_simple(3, dims, nullptr), H5Sclose);
    Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!space.valid() || !properties.valid() || H5Pset_chunk(properties.id(), 3, chunk) < 0 ||
        H5Pset_deflate(properties.id(), 1) < 0)
      throw core::h5::Error("HDF5: cannot prepare the cache dataset");
    {
      // The handle lives in its own block so that the dataset is closed before it is renamed.
      Handle dataset(
          H5Dcreate2(group.id(), unfinished_name, H5T_STD_I8LE, space.id(), H5P_DEFAULT, properties.id(), H5P_DEFAULT),
          H5Dclose);
      if (!dataset.valid() || H5Dwrite(dataset.id(), H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, grid.data()) < 0)
        throw core::h5::Error("HDF5: cannot write the cache dataset");
    }
    // H5Lmove fails when the target name is taken, which happens when load rejected a dataset
    // under this key. The old one is removed only now, after the new one is completely written.
    group.remove(key);
    if (H5Lmove(group.id(), unfinished_name, group.id(), key.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
      throw core::h5::Error("HDF5: cannot name the cache dataset");
    file_->flush();
  } catch (const core::h5::Error& e) {
    warn(fmt::format("The discretization '{}' could not be cached ({}).", key, e.what()));
    try {
      file_->root().open_group(group_name).remove(unfinished_name);
    } catch (const core::h5::Error&) {
    }
  }
}

std::shared_ptr<const Discretization> DiscretizationCache::get_discretization(const core::CellPtr& volume, int d_max,
                                                                              util::Progress& progress) {
  check_discretization_input(volume.get(), d_max);
  const std::string name = key(*volume, d_max);
  util::messages::print_message({fmt::format("{}, discretization resolution: {:d}", volume->description(), d_max)});
  if (file_) {
    if (auto grid = load(name, Discretization::grid_dims(*volume, d_max))) {
      auto loaded = std::make_shared<const Discretization>(volume, d_max, std::move(grid), progress);
      if (holds_invariants(*loaded)) return loaded;
      warn(fmt::format("The cached discretization '{}' is damaged; it is computed again.", name));
    }
  }
  auto discretization = std::make_shared<const Discretization>(volume, d_max, std::nullopt, progress);
  if (file_) store(name, discretization->grid);
  return discretization;
}

}  // namespace vitrel::cavity
