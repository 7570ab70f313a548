#pragma once
// Discretization grids kept in an HDF5 file ("discretization_cache.hdf5"), one
// dataset per cell and resolution in the group "/discretizations", named by the
// cell's description and " d_max=" with the resolution as the caller gave it.
// The file is open only between lock() and unlock(); when it cannot be opened
// every lookup builds the grid and nothing is stored. A damaged file or dataset
// is passed over with a logged warning and never replaced by a partial grid.
#include <filesystem>
#include <memory>
#include <string>

#include "computation/cavity/discretization.hpp"
#include "core/hdf5.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

class DiscretizationCache {
 public:
  explicit DiscretizationCache(std::filesystem::path file);
  ~DiscretizationCache() { unlock(); }
  DiscretizationCache(const DiscretizationCache&) = delete;
  DiscretizationCache& operator=(const DiscretizationCache&) = delete;

  // Closes the cache when it leaves scope, also on an error.
  class Lock {
   public:
    explicit Lock(DiscretizationCache& cache) : cache_(&cache) {}
    ~Lock() {
      if (cache_) cache_->unlock();
    }
    Lock(Lock&& other) noexcept : cache_(other.cache_) { other.cache_ = nullptr; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;

   private:
    DiscretizationCache* cache_;
  };

  // Opens (creating) the file read-write; stays closed when that is impossible.
  [[nodiscard]] Lock lock();
  void unlock();
  bool is_open() const { return file_.has_value(); }
  const std::filesystem::path& path() const { return path_; }

  std::shared_ptr<const Discretization> get_discretization(const core::CellPtr& volume, int d_max,
                                                           util::Progress& progress = util::no_progress());

  // The dataset name: cell description, " d_max=", the resolution as given.
  static std::string key(const core::CellInfo& volume, int d_max);

 private:
  std::optional<Grid3<std::int8_t>> load(const std::string& key, const GridDims& dims);
  void store(const std::string& key, const Grid3<std::int8_t>& grid);

  std::filesystem::path path_;
  std::optional<core::h5::File> file_;
};

}  // namespace vitrel::cavity
