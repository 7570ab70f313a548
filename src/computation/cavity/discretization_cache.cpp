#include "computation/cavity/discretization_cache.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/file_vetting.hpp"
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

}  // namespace

DiscretizationCache::DiscretizationCache(std::filesystem::path file) : path_(std::move(file)) {}

std::string DiscretizationCache::key(const core::CellInfo& volume, int d_max) {
  return fmt::format("{} d_max={}", volume.description(), d_max);
}

DiscretizationCache::Lock DiscretizationCache::lock() {
  unlock();
  std::error_code ec;
  const bool exists = std::filesystem::exists(path_, ec);
  try {
    if (exists && !core::h5::File::is_hdf5(path_)) {
      warn(fmt::format("The discretization cache {} is damaged; it is not used.", path_.string()));
      return Lock(*this);
    }
    bool reuse = exists;
    if (reuse) {
      try {
        core::vet_before_reading(path_, core::VettedKind::DiscretizationCache);
      } catch (const core::DamagedFileError& e) {
        // Kept for a look, out of the way of the new cache.
        const auto kept = core::damaged_file_name(path_);
        std::error_code rename_error;
        std::filesystem::rename(path_, kept, rename_error);
        const std::string damage = e.cause().value_or(e.what());
        if (rename_error) {
          warn(fmt::format("The discretization cache: {}; it is not used.", damage));
          return Lock(*this);
        }
        warn(fmt::format("The discretization cache: {}; it is kept as {} and a new one is started.", damage,
                         kept.string()));
        reuse = false;
      }
    }
    auto file = reuse ? core::h5::File::open(path_, core::h5::File::Mode::ReadWrite) : core::h5::File::create(path_);
    auto& root = file.root();
    if (!root.has_group(group_name)) root.create_group(group_name);
    auto group = root.open_group(group_name);
    group.remove(unfinished_name);
    file_ = std::move(file);
  } catch (const std::exception&) {
    // Missing directory, no permission, or held open by another writer: the
    // lookups compute without the cache.
    file_.reset();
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
    Handle dataset(H5Dopen2(group.id(), key.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.valid() || H5Dread(dataset.id(), H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, grid.data()) < 0)
      throw core::h5::Error("HDF5: cannot read '" + key + "'");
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
    const hsize_t chunk[3] = {1, dims[1], dims[2]};
    Handle space(H5Screate_simple(3, dims, nullptr), H5Sclose);
    Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!space.valid() || !properties.valid() || H5Pset_chunk(properties.id(), 3, chunk) < 0 ||
        H5Pset_deflate(properties.id(), 1) < 0)
      throw core::h5::Error("HDF5: cannot prepare the cache dataset");
    {
      Handle dataset(
          H5Dcreate2(group.id(), unfinished_name, H5T_STD_I8LE, space.id(), H5P_DEFAULT, properties.id(), H5P_DEFAULT),
          H5Dclose);
      if (!dataset.valid() || H5Dwrite(dataset.id(), H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, grid.data()) < 0)
        throw core::h5::Error("HDF5: cannot write the cache dataset");
    }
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
    if (auto grid = load(name, Discretization::grid_dims(*volume, d_max)))
      return std::make_shared<const Discretization>(volume, d_max, std::move(grid), progress);
  }
  auto discretization = std::make_shared<const Discretization>(volume, d_max, std::nullopt, progress);
  if (file_) store(name, discretization->grid);
  return discretization;
}

}  // namespace vitrel::cavity
